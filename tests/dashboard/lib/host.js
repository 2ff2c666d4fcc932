'use strict';
// Starts the real host for a test file: the command in MARRAM_HOST_CMD (set
// by scripts/test-dashboard to "<build>/…/marram-desktop"), with its
// own temporary database, a free loopback port, and either demo mode or the
// dongle emulator's port. stop() takes it away as a kill would; start()
// brings it back on the same port and database.

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { waitFor } = require('./wait');

const START_MS = 60000;
const STOP_MS = 15000;

// The demo floods every 45 s and starts its evil twin 20 s after start-up; a loaded machine needs slack.
const TIMING = { demoFloodMs: 120000, demoEvilTwinMs: 90000 };

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function statusAnswers(url) {
  try {
    return (await fetch(url + '/api/status')).ok;
  } catch (e) {
    return false;
  }
}

class Host {
  constructor(command, env, dir) {
    this.command = command;
    this.env = env;
    this.dir = dir;
    this.child = null;
    this.timing = TIMING;
  }

  get url() { return 'http://127.0.0.1:' + this.env.MARRAM_HTTP_PORT; }

  async start() {
    // Its own process group, so that stopping it also stops whatever a wrapper command started.
    this.child = spawn(this.command, { shell: true, detached: true, env: { ...process.env, ...this.env }, stdio: ['ignore', 'ignore', 'pipe'] });
    this.log = '';
    this.child.stderr.on('data', d => { this.log = (this.log + d.toString()).slice(-20000); });
    this.exited = new Promise(resolve => this.child.once('exit', code => resolve({ exitCode: code })));
    const ready = waitFor(() => statusAnswers(this.url), { timeout: START_MS, message: 'the host to answer /api/status' });
    ready.catch(() => {});   // when the host dies first, the race below reports that instead
    const outcome = await Promise.race([ready, this.exited]);
    if (outcome.exitCode !== undefined) throw new Error('host exited during start-up (' + outcome.exitCode + '):\n' + this.log);
  }

  async stop() {
    const child = this.child;
    if (!child || child.exitCode !== null) return;
    this.child = null;
    try { process.kill(-child.pid, 'SIGTERM'); } catch (e) { return; }
    const timer = setTimeout(() => { try { process.kill(-child.pid, 'SIGKILL'); } catch (e) { /* gone */ } }, STOP_MS);
    await this.exited;
    clearTimeout(timer);
  }

  async close() {
    await this.stop();
    fs.rmSync(this.dir, { recursive: true, force: true });
  }
}

// options.demo: the simulated device; options.serialPort: the port of a dongle (the emulator);
// options.seed(dbPath): writes into the database file before the host first opens it.
async function startHost(options = {}) {
  const command = process.env.MARRAM_HOST_CMD;
  if (!command) throw new Error('MARRAM_HOST_CMD names no host command (run the suite through scripts/test-dashboard)');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'marram-dashboard-'));
  const host = new Host(command, {
    MARRAM_DEMO: options.demo ? 'true' : 'false',
    MARRAM_DB: path.join(dir, 'marram.sqlite'),
    MARRAM_HTTP_PORT: String(await freePort()),
    MARRAM_HTTP_ADDR: '127.0.0.1',
    ...(options.serialPort ? { MARRAM_PORT: options.serialPort } : {}),
  }, dir);
  try {
    if (options.seed) options.seed(host.env.MARRAM_DB);
    await host.start();
  } catch (e) {
    fs.rmSync(dir, { recursive: true, force: true });
    throw e;
  }
  return host;
}

module.exports = { startHost };

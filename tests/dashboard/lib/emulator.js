'use strict';
// Starts the dongle emulator (tools/dongle-emulator) for a test file: a
// four-radio dongle on a pseudo-terminal, reached through a symlink in a
// temporary folder so that the host's MARRAM_PORT stays valid for the run.
// The executable comes from MARRAM_EMULATOR (set by scripts/test-dashboard).
// Started with "--commands", it takes chosen traffic through send().
// unplug() ends it as pulling the dongle would; replug() brings a fresh one
// back behind the same link.

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');

const START_MS = 30000;
const STOP_MS = 10000;

class Emulator {
  constructor(dir, link, args) {
    this.dir = dir;
    this.link = link;
    this.args = args;
    this.log = '';
  }

  // Starts the executable behind the link and waits until it names its port.
  async spawn() {
    const executable = process.env.MARRAM_EMULATOR;
    if (!executable) throw new Error('MARRAM_EMULATOR names no dongle emulator executable');
    const stdin = this.args.includes('--commands') ? 'pipe' : 'ignore';
    const child = spawn(executable, ['--link', this.link, ...this.args], { stdio: [stdin, 'pipe', 'pipe'] });
    this.child = child;
    this.exited = new Promise(resolve => child.once('exit', code => resolve(code)));
    child.stderr.on('data', d => { this.log = (this.log + d.toString()).slice(-20000); });
    // The first line of its output is the port; the link exists from then on.
    const firstLine = new Promise((resolve, reject) => {
      readline.createInterface({ input: child.stdout }).once('line', resolve);
      child.once('error', reject);
      this.exited.then(code => reject(new Error('dongle emulator exited (' + code + '):\n' + this.log)));
    });
    let timer;
    const deadline = new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error('dongle emulator printed no port within ' + START_MS + ' ms')), START_MS);
    });
    try {
      await Promise.race([firstLine, deadline]);
    } finally {
      clearTimeout(timer);
    }
  }

  // Writes one line command ("frame RADIO RSSI HEX", "deauth RADIO"); needs "--commands".
  send(line) {
    if (!this.child.stdin) throw new Error('the dongle emulator was started without --commands');
    this.child.stdin.write(line + '\n');
  }

  // Stops the emulator; its port closes and its link goes.
  async unplug() {
    if (this.child && this.child.exitCode === null && this.child.signalCode === null) {
      this.child.kill('SIGTERM');
      const timer = setTimeout(() => this.child.kill('SIGKILL'), STOP_MS);
      await this.exited;
      clearTimeout(timer);
    }
  }

  replug() { return this.spawn(); }

  async close() {
    await this.unplug();
    fs.rmSync(this.dir, { recursive: true, force: true });
  }
}

// args: extra command-line options of the emulator (see its --help).
async function startEmulator(args = []) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'marram-emulator-'));
  const emulator = new Emulator(dir, path.join(dir, 'ttyMARRAM'), args);
  try {
    await emulator.spawn();
  } catch (e) {
    await emulator.close();
    throw e;
  }
  return emulator;
}

module.exports = { startEmulator };

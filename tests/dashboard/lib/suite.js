'use strict';
// One host (and, when asked, one dongle emulator) and one browser per test
// file; every test gets its own page (see browser.js).

const { before, after } = require('node:test');
const { startHost } = require('./host');
const { startEmulator } = require('./emulator');
const { launchBrowser, withDashboard } = require('./browser');

// options.demo: the host runs its simulated device;
// options.emulator: the host reads the dongle emulator started with these extra arguments;
// options.seed(dbPath): fills the host's database before it starts (see inventory.js).
function dashboardSuite(options = {}) {
  const env = { host: null, emulator: null, browser: null };
  before(async () => {
    if (options.emulator) env.emulator = await startEmulator(options.emulator);
    env.host = await startHost({ demo: options.demo, serialPort: env.emulator ? env.emulator.link : undefined, seed: options.seed });
    env.browser = await launchBrowser();
  });
  after(async () => {
    if (env.browser) await env.browser.close();
    if (env.host) await env.host.close();
    if (env.emulator) await env.emulator.close();
  });
  env.open = (pageOptions, body) => withDashboard(env.browser, env.host, pageOptions, body);
  return env;
}

module.exports = { dashboardSuite };

'use strict';
// Waiting for a condition with a deadline: tests never sleep and hope.

const POLL_MS = 50;

// Polls `condition` (sync or async) every `every` ms until it returns a truthy value, which is returned.
async function waitFor(condition, { timeout = 15000, message = 'condition', every = POLL_MS } = {}) {
  const deadline = Date.now() + timeout;
  let lastError;
  for (;;) {
    try {
      const value = await condition();
      if (value) return value;
    } catch (e) {
      lastError = e;
    }
    if (Date.now() > deadline) {
      throw new Error('timed out after ' + timeout + ' ms waiting for ' + message + (lastError ? ': ' + lastError.message : ''));
    }
    await new Promise(resolve => setTimeout(resolve, every));
  }
}

module.exports = { waitFor };

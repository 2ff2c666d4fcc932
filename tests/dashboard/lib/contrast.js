'use strict';
// WCAG contrast of the texts the page draws in SVG against the panel they sit on.

function luminance([r, g, b]) {
  const linear = c => (c <= 0.03928 ? c / 12.92 : Math.pow((c + 0.055) / 1.055, 2.4));
  return 0.2126 * linear(r / 255) + 0.7152 * linear(g / 255) + 0.0722 * linear(b / 255);
}

function contrast(a, b) {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

const channels = css => css.match(/\d+(\.\d+)?/g).slice(0, 3).map(Number);

// The SVG texts under `locator` with their contrast against the background of the nearest card or panel.
async function svgTextContrasts(locator) {
  const texts = await locator.locator('svg text').evaluateAll(els => els.map(el => ({
    text: el.textContent,
    fill: getComputedStyle(el).fill,
    background: getComputedStyle(el.closest('.card, .devpanel')).backgroundColor,
  })));
  return texts.map(t => ({ text: t.text, ratio: contrast(channels(t.fill), channels(t.background)) }));
}

module.exports = { svgTextContrasts };

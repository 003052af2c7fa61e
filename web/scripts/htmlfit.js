// Fits the screen of the HTML emulation to the window: the font size that
// makes the grid of rows x columns as large as the room left of the keypad
// and above the status line allows, kept on every resize and whenever the
// keypad shows or hides. Below the smallest size the room scrolls, from the
// first column on.
'use strict';
(function () {
  const SMALLEST_PX = 6;
  const STEP_PX = 0.25;
  function keypadWidth() {
    const pad = document.getElementById('keypadlayer');
    if (!pad || pad.hidden || pad.classList.contains('closed')) return 0;
    return Math.ceil(pad.getBoundingClientRect().width);
  }
  function room(panel) {
    const style = getComputedStyle(panel);
    return {
      width: panel.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight),
      height: panel.clientHeight - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom),
    };
  }
  function fitScreen() {
    document.documentElement.style.setProperty('--keypad-width', keypadWidth() + 'px');
    const panel = document.querySelector('.panel');
    const pre = panel && panel.querySelector('pre');
    if (!pre) return;
    const {width, height} = room(panel);
    // The grid scales with its font: measure it once at a large size.
    pre.style.fontSize = '100px';
    const big = pre.getBoundingClientRect();
    if (!big.width || !big.height) return;
    const best = 100 * Math.min(width / big.width, height / big.height);
    let size = Math.max(SMALLEST_PX, Math.floor(best / STEP_PX) * STEP_PX);
    pre.style.fontSize = size + 'px';
    // Glyph advances round at some sizes: step down until the grid fits.
    const over = () => {
      const box = pre.getBoundingClientRect();
      return box.width > width + 0.5 || box.height > height + 0.5;
    };
    for (let i = 0; i < 40 && size > SMALLEST_PX && over(); i++) {
      size = Math.max(SMALLEST_PX, size - STEP_PX);
      pre.style.fontSize = size + 'px';
    }
    pre.dataset.fitted = String(size);
  }
  window.fitScreen = fitScreen;
  let pending = 0;
  const later = () => {
    cancelAnimationFrame(pending);
    pending = requestAnimationFrame(fitScreen);
  };
  window.addEventListener('resize', later);
  document.addEventListener('DOMContentLoaded', () => {
    fitScreen();
    const pad = document.getElementById('keypadlayer');
    if (pad) new MutationObserver(fitScreen).observe(pad, {attributes: true, attributeFilter: ['hidden', 'class', 'style']});
    if (document.fonts) document.fonts.ready.then(fitScreen);
  });
})();

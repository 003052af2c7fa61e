// The splash page: the home frameset follows after 3 s, or as soon as the
// about box closes itself. Once the user touches the form (the "don't show
// again" box or Continue) the page waits for the form instead; closing the
// about box then sends the form, so the choice is kept.
'use strict';
window.addEventListener('load', () => {
  const form = document.getElementById('splashForm');
  let waiting = false;
  const go = () => {
    if (form && form.dontshow.checked) form.submit();
    else window.location = 'index.htm';
  };
  if (form) {
    for (const type of ['pointerdown', 'focusin', 'keydown']) {
      form.addEventListener(type, () => { waiting = true; });
    }
  }
  setTimeout(() => { if (!waiting) go(); }, 3000);
  setTimeout(function check() {
    const layer = document.getElementById('splashDiv');
    if (layer && (layer.style.visibility === 'hidden' || layer.style.display === 'none')) go();
    else setTimeout(check, 100);
  }, 500);
});

// The splash page: the home frameset follows after 3 s, or as soon as the
// about box closes itself.
'use strict';
window.addEventListener('load', () => {
  const go = () => { window.location = 'index.htm'; };
  setTimeout(go, 3000);
  setTimeout(function check() {
    const layer = document.getElementById('splashDiv');
    if (layer && (layer.style.visibility === 'hidden' || layer.style.display === 'none')) go();
    else setTimeout(check, 100);
  }, 500);
});

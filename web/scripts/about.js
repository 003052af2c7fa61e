// The about box closes by hiding its layer in the page that holds it.
'use strict';
document.addEventListener('DOMContentLoaded', () => {
  const close = document.getElementById('closeAbout');
  if (!close) return;
  close.addEventListener('click', () => {
    const layer = parent.document.getElementById('splashDiv');
    if (layer) layer.style.visibility = 'hidden';
  });
});

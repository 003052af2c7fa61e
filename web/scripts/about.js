// The about box closes by hiding its layer in the page that holds it; its
// close picture is a button, for the mouse and the keyboard.
'use strict';
document.addEventListener('DOMContentLoaded', () => {
  const close = document.getElementById('closeAbout');
  if (!close) return;
  const hide = () => {
    const layer = parent.document.getElementById('splashDiv');
    if (layer) layer.style.visibility = 'hidden';
  };
  close.addEventListener('click', hide);
  close.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      hide();
    }
  });
});

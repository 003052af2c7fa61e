// The splash page stays until the user presses Continue, which posts the
// "don't show again" choice and leads to the home frameset. Continue has the
// focus, so Enter continues too.
'use strict';
document.addEventListener('DOMContentLoaded', () => {
  const button = document.getElementById('continue');
  if (button) button.focus();
});

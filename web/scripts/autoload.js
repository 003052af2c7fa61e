// Polls the screen number of the host session and reloads the page when the
// host has sent another screen.
'use strict';
(function () {
  let period = 500, pass = 0, pending = null, waited = 0;
  function poll() {
    const form = zebForm();
    if (!form) return;
    if (pass++ % 2 === 1) {
      if (!pending || waited >= 2) {
        const img = new Image();
        img.onload = () => {
          pending = null;
          const known = img.naturalWidth;
          if (known && known !== (Number(form.hSID.value) % 10) + 1 &&
              form.hINPUTSTATUS.value !== 'X-WAIT')
            location = 'emulator.cgi?CnxId=' + encodeURIComponent(form.hCNXID.value);
        };
        img.onerror = () => { pending = null; };
        img.src = 'getscreenid.cgi?CnxId=' + encodeURIComponent(form.hCNXID.value) + '&time=' + Date.now();
        pending = img;
        waited = 0;
      } else {
        waited++;
      }
    }
    period = period < 5000 ? period + 10 : 10000;
    setTimeout(poll, period);
  }
  setTimeout(poll, period);
})();

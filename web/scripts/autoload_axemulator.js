// The control page's start: keeps the browser session alive while the page
// is open (a request of RefreshAxEmu.cgi at once and every minute), connects
// the emulator when its session is not connected, tells the toolbar about
// the connection and the features the emulator has, and runs the popup layer.
'use strict';
(function () {
  const REFRESH_MS = 60000;
  function refresh() {
    new Image().src = 'RefreshAxEmu.cgi?time=' + Date.now();
  }
  refresh();
  setInterval(refresh, REFRESH_MS);

  // The toolbar frame (parent.frames.toolbar is the window's tool bar object).
  function toolbar() {
    const frame = parent !== window ? parent.document.querySelector('frame[name=toolbar]') : null;
    return frame ? frame.contentWindow : null;
  }
  function tellToolbar(control) {
    const bar = toolbar();
    if (!bar) return;
    if (control.IsConnected && bar.connected) bar.connected();
    if (!control.IsConnected && bar.disconnected) bar.disconnected();
    if (bar.showFeatures) bar.showFeatures(control.state.features || {});
  }

  async function start() {
    const control = window.NimbEm;
    if (!control) return;
    control.OnConnect = () => {
      const bar = toolbar();
      if (bar && bar.connected) bar.connected();
    };
    control.OnDisconnect = () => {
      const bar = toolbar();
      if (bar && bar.disconnected) bar.disconnected();
    };
    let shown = '';
    control.addEventListener('state', () => {
      const now = JSON.stringify([control.IsConnected, control.state.features]);
      if (now !== shown) {
        shown = now;
        tellToolbar(control);
      }
    });
    await control.ready;
    tellToolbar(control);
    if (!control.IsConnected && !control.state.connecting) {
      try {
        await control.Connect();
      } catch (e) {
        console.warn(e && e.message);
      }
    }
    axPageLoaded = true;
    control.UiActivate();
  }

  document.addEventListener('DOMContentLoaded', () => {
    const layer = document.getElementById('popupLayer');
    // A popup left without a choice also gives the keys back to the terminal.
    if (layer) {
      layer.addEventListener('mouseleave', () => {
        if (layer.style.visibility === 'hidden') return;
        layer.style.visibility = 'hidden';
        setFocus();
      });
    }
    start();
  });
})();

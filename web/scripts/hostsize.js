// The emulator widget's "hostsize" dialog: the host wrote a screen larger
// than the session's terminal model. It says what the host wrote and which
// model holds it, and offers to reconnect the session with that model
// (answer OK) or to leave it as it is (Cancel).
'use strict';
(function (root) {
  const TOOLS = root.NimbEmTools;
  if (!TOOLS) return;
  const { el, heading, buttons, RESULT_OK, RESULT_CANCEL } = TOOLS.ui;

  TOOLS.dialogs.hostsize = function (msg, box, current, finish) {
    heading(box, msg.title || 'Screen larger than the terminal model');
    const model = String(msg.model || '');
    box.append(el('p', {text: String(msg.text || '')}),
      buttons([[model ? 'Reconnect as ' + model : 'Reconnect', () => finish(RESULT_OK), true],
        ['Not now', () => finish(RESULT_CANCEL)]]));
  };
})(window);

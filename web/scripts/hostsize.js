// The emulator widget's "hostsize" dialog: the host wrote a screen larger
// than the session's terminal model. It says what the host wrote and which
// model holds it, and offers to reconnect the session with that model
// (answer OK) or to leave it as it is (Cancel). With "Keep ... for this
// connection" ticked, the model is first stored in the connection's profile
// (keepmodel.cgi), so that the next session starts with it.
'use strict';
(function (root) {
  const TOOLS = root.NimbEmTools;
  if (!TOOLS) return;
  const { el, heading, buttons, errorLine, answerText, RESULT_OK, RESULT_CANCEL } = TOOLS.ui;

  async function keep(control, type) {
    const body = new URLSearchParams({CnxId: String(control.ID), Type: type});
    try {
      const answer = await fetch('keepmodel.cgi', {method: 'POST', body, credentials: 'same-origin'});
      if (answer.ok) return '';
      const text = await answerText(answer);
      return text || 'status ' + answer.status;
    } catch (e) {
      return String(e && e.message || e);
    }
  }

  TOOLS.dialogs.hostsize = function (msg, box, current, finish) {
    heading(box, msg.title || 'Screen larger than the terminal model');
    const model = String(msg.model || '');
    const type = String(msg.terminalType || '');
    const keepBox = el('input', {type: 'checkbox'});
    const keepLine = el('label', {class: 'hostsize-keep'},
      [keepBox, el('span', {text: ' Keep ' + model + ' for this connection'})]);
    const error = errorLine();
    const reconnect = async () => {
      const control = root.NimbEm;
      if (keepBox.checked && control && type) {
        const why = await keep(control, type);
        if (why) {
          error.textContent = 'The connection keeps its model: ' + why;
          error.hidden = false;
          keepBox.checked = false;
          return;
        }
      }
      finish(RESULT_OK);
    };
    box.append(el('p', {text: String(msg.text || '')}));
    if (model && type) box.append(el('p', {}, [keepLine]));
    box.append(error, buttons([[model ? 'Reconnect as ' + model : 'Reconnect', reconnect, true],
      ['Not now', () => finish(RESULT_CANCEL)]]));
    // The reconnect is the dialog's main answer: it has the focus.
    const main = box.querySelector('button.default');
    if (main) main.autofocus = true;
  };
})(window);

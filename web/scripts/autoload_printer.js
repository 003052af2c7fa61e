// The printer page: the clicks of its icons and check boxes, printing a
// document (a refusal's reason shown on the page), and the poll that
// reloads the page when a printer connection of this browser session
// queued, lost or printed a document, or connected or disconnected.
'use strict';

// For the tool bar and the tab list.
function changeSessionID(id) {
  location = 'emulator.cgi?CnxId=' + encodeURIComponent(id == null ? '' : id);
}
function setFocus() {}
// The tool bar's refresh button: the page again, with the documents and
// states the printer connections have now.
function refreshDocuments() {
  location = 'emulator.cgi?CnxId=';
}

(function () {
  const kPollMs = 2000;
  const q = encodeURIComponent;

  function pageCount() {
    const form = document.forms.ZebForm;
    return form ? form.hSID.value : '';
  }

  function act(el) {
    const d = el.dataset;
    switch (d.act) {
      case 'close':
        location = 'startcnxs?op=close&mode=tab&SessionID=' + q(d.cnxid);
        break;
      case 'direct': {
        const img = new Image();
        img.src = 'getprinterid.cgi?time=' + Date.now() + '&CnxId=' + q(d.cnxid);
        break;
      }
      case 'print':
        print(d);
        break;
      case 'preview':
        window.open('Preview.cgi?LoadXML=true&PrnId=' + q(d.prnid) + '&CnxId=' + q(d.cnxid) +
                    '&DocId=' + q(d.docid), 'Preview',
                    'width=520,height=455,toolbar=no,menubar=no,location=no,scrollbars=no,resizable=no');
        break;
      case 'delete':
        location = 'editdoclist.cgi?Op=Delete&CnxId=' + q(d.cnxid) + '&DocId=' + q(d.docid);
        break;
      default:
        break;
    }
  }

  // Why a document of the printer connection was not printed, under its
  // documents; the document stays listed. An empty text takes it away.
  function showRefusal(cnxid, text) {
    const entry = document.getElementById('prn_' + cnxid);
    if (!entry) return;
    let line = entry.querySelector('p.error');
    if (!line) {
      line = document.createElement('p');
      line.className = 'error';
      line.setAttribute('role', 'alert');
      entry.append(line);
    }
    line.textContent = text;
    line.hidden = !text;
  }

  // Print: a printed document leaves the queue and the page is built again;
  // a "Download PDF" layout's answer is saved by the browser (the entry
  // goes with the next poll); a refusal shows its reason on this page.
  // One print at a time.
  let printing = false;
  async function print(d) {
    if (printing) return;
    printing = true;
    const cell = document.getElementById('mpr_' + d.cnxid + '_' + d.docid);
    const shown = cell ? cell.textContent : '';
    if (cell) cell.textContent = 'Printing Document ...';
    showRefusal(d.cnxid, '');
    let why = '';
    try {
      const r = await fetch('print.cgi?CnxId=' + q(d.cnxid) + '&DocId=' + q(d.docid) + '&PrnId=' + q(d.prnid),
                            { credentials: 'same-origin', cache: 'no-store' });
      if (!r.ok) {
        why = await ZebAnswers.text(r) || ('The server answered ' + r.status + '.');
      } else if ((r.headers.get('Content-Type') || '').startsWith('application/pdf')) {
        ZebAnswers.save(await r.blob(), ZebAnswers.fileName(r, 'Document.pdf'));
      } else {
        refreshDocuments();
        return;
      }
    } catch (e) {
      why = (e && e.message) || 'no answer';
    }
    printing = false;
    if (cell) cell.textContent = shown;
    if (why) showRefusal(d.cnxid, 'Document ' + d.docid + ' was not printed. ' + why);
  }

  document.addEventListener('click', (e) => {
    const el = e.target.closest('[data-act]');
    if (!el) return;
    if (el.dataset.act !== 'direct') e.preventDefault();
    act(el);
  });
  document.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter' && e.key !== ' ') return;
    const el = e.target.closest('[role="button"][data-act]');
    if (!el) return;
    e.preventDefault();
    act(el);
  });

  // The poll: image width 2 means the printer state changed since this page
  // was built. One request at a time, none while the page is hidden.
  let pending = false;
  function poll() {
    if (pending || document.visibilityState === 'hidden') return;
    pending = true;
    const img = new Image();
    img.onload = () => {
      pending = false;
      if (img.naturalWidth === 2) location = 'emulator.cgi?CnxId=';
    };
    img.onerror = () => { pending = false; };
    img.src = 'getprinterid.cgi?time=' + Date.now() + '&Since=' + q(pageCount());
  }
  setInterval(poll, kPollMs);
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'visible') poll();
  });
})();

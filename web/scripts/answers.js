// What the pages do with a server's answer to a fetch: its text as a user
// reads it, the file name it gives, and a file saved by the browser.
'use strict';
(function (root) {
  // An error page is HTML: its text with the entities read and the blanks
  // collapsed.
  async function text(response) {
    const body = await response.text();
    const doc = new DOMParser().parseFromString(body, 'text/html');
    return (doc.body ? doc.body.textContent : body).replace(/\s+/g, ' ').trim();
  }

  // The file name of the answer's Content-Disposition, else fallback.
  function fileName(response, fallback) {
    const m = /filename="([^"]*)"/.exec(response.headers.get('Content-Disposition') || '');
    return m ? m[1] : fallback;
  }

  // blob saved under name (no folder in it) through a hidden link put into
  // parent: inside an open modal dialog the rest of the page is inert.
  function save(blob, name, parent = document.body) {
    const url = URL.createObjectURL(blob);
    const a = document.createElement('a');
    a.href = url;
    a.download = String(name).replace(/[\\/]/g, '_');
    a.hidden = true;
    parent.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
  }

  root.ZebAnswers = {text, fileName, save};
})(typeof window !== 'undefined' ? window : globalThis);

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

  // The parameters of a header value ('type; name=value; name="value"'):
  // lower-case names to values, quoted strings unescaped.
  function headerParams(value) {
    const params = new Map();
    const param = /\s*;\s*([^\s=;]+)\s*=\s*(?:"((?:[^"\\]|\\.)*)"|([^\s;]*))/y;
    param.lastIndex = Math.max(0, value.indexOf(';'));
    for (let m; (m = param.exec(value)) !== null;) {
      const name = m[1].toLowerCase();
      if (!params.has(name)) params.set(name, m[2] !== undefined ? m[2].replace(/\\(.)/g, '$1') : m[3]);
    }
    return params;
  }

  // An RFC 5987 value (charset'language'percent-encoded bytes) as text;
  // null when it is not one or its bytes are not of its charset.
  function extendedValue(value) {
    const m = /^([^']*)'[^']*'(.*)$/.exec(value);
    if (!m || /%(?![0-9a-f]{2})/i.test(m[2])) return null;
    const bytes = [];
    for (let i = 0; i < m[2].length; i++) {
      if (m[2][i] === '%') {
        bytes.push(parseInt(m[2].substr(i + 1, 2), 16));
        i += 2;
      } else if (m[2].charCodeAt(i) < 0x80) {
        bytes.push(m[2].charCodeAt(i));
      } else {
        return null;
      }
    }
    try {
      return new TextDecoder(m[1].trim() || 'utf-8', {fatal: true}).decode(new Uint8Array(bytes));
    } catch (e) {
      return null;
    }
  }

  // The file name of the answer's Content-Disposition: its filename*
  // (RFC 6266) when it has one that reads, else its filename, else
  // fallback.
  function fileName(response, fallback) {
    const params = headerParams(response.headers.get('Content-Disposition') || '');
    const extended = params.has('filename*') ? extendedValue(params.get('filename*')) : null;
    const name = extended !== null ? extended : params.get('filename');
    return name ? name : fallback;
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

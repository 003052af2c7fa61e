<?xml version="1.0" encoding="UTF-8"?>
<!-- The preview window of a queued printer document (input: ActivePreview).
     The page asks prevpages.cgi to lay the document out with its printer
     layout and shows one page at a time as a picture on a white sheet:
     zoom modes and the zoom tool, the hand tool, page navigation, saving the
     text and printing (scripts/preview.js). -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="html" encoding="UTF-8" indent="no" doctype-system="about:legacy-compat"/>
<xsl:template match="/">
<xsl:variable name="p" select="/*"/>
<html lang="en">
<head>
<meta charset="utf-8"/>
<title>- Preview Document <xsl:value-of select="$p/@DocId"/> -</title>
<link rel="stylesheet" href="style/preview.css"/>
<script src="scripts/answers.js" defer="defer"></script>
<script src="scripts/preview.js" defer="defer"></script>
</head>
<body class="preview" data-cnxid="{$p/@CnxId}" data-docid="{$p/@DocId}" data-prnid="{$p/@PrnId}">
<xsl:attribute name="data-loadxml">
  <xsl:choose>
    <xsl:when test="translate($p/@LoadXML, 'TRUE', 'true') = 'true'">true</xsl:when>
    <xsl:otherwise>false</xsl:otherwise>
  </xsl:choose>
</xsl:attribute>
<div id="toolbar" role="toolbar" aria-label="Preview">
  <button type="button" id="saveAs" title="Save the document as a text file">Save as...</button>
  <span class="sep" data-print="1" hidden="hidden"></span>
  <button type="button" id="print" data-print="1" hidden="hidden" title="Print the document">
    <svg viewBox="0 0 16 16" width="16" height="16" aria-hidden="true"><path d="M4 1h8v4H4z" fill="#fff" stroke="#445"/><rect x="1.5" y="5.5" width="13" height="6" rx="1" fill="#c9d3e0" stroke="#445"/><path d="M4 9.5h8v5H4z" fill="#fff" stroke="#445"/><path d="M5.5 11.5h5M5.5 13h5" stroke="#667"/><circle cx="12.5" cy="7.5" r=".8" fill="#2a7"/></svg>
    <span>Print</span></button>
  <button type="button" id="printerSetup" hidden="hidden" title="Printer layout settings">Printer Setup</button>
  <span class="sep"></span>
  <span class="zoomgroup">
    <button type="button" id="zoomTool" class="tool" aria-pressed="true" title="Zoom tool: left click zooms in, right click zooms out">
      <svg viewBox="0 0 16 16" width="16" height="16" aria-hidden="true"><circle cx="6.5" cy="6.5" r="4.5" fill="#eef4fb" stroke="#334" stroke-width="1.5"/><path d="M10 10l4.5 4.5" stroke="#334" stroke-width="2.2" stroke-linecap="round"/><path d="M4.5 6.5h4M6.5 4.5v4" stroke="#334" stroke-width="1.3"/></svg>
      <span>Zoom</span></button><button type="button" id="zoomMenuButton" aria-haspopup="menu" aria-expanded="false" aria-controls="zoomMenu" title="Zoom modes">&#9662;</button>
    <ul id="zoomMenu" role="menu" hidden="hidden">
      <li role="menuitemradio" tabindex="-1" data-mode="0" aria-checked="true">Fit To Page</li>
      <li role="menuitemradio" tabindex="-1" data-mode="1" aria-checked="false">Fit To Width</li>
      <li role="menuitemradio" tabindex="-1" data-mode="2" aria-checked="false">Custom</li>
      <li role="menuitemradio" tabindex="-1" data-mode="3" aria-checked="false">25%</li>
      <li role="menuitemradio" tabindex="-1" data-mode="4" aria-checked="false">50%</li>
      <li role="menuitemradio" tabindex="-1" data-mode="5" aria-checked="false">75%</li>
      <li role="menuitemradio" tabindex="-1" data-mode="6" aria-checked="false">100%</li>
      <li role="menuitemradio" tabindex="-1" data-mode="7" aria-checked="false">125%</li>
      <li role="menuitemradio" tabindex="-1" data-mode="8" aria-checked="false">150%</li>
      <li role="menuitemradio" tabindex="-1" data-mode="9" aria-checked="false">200%</li>
      <li role="menuitemradio" tabindex="-1" data-mode="10" aria-checked="false">300%</li>
      <li role="menuitemradio" tabindex="-1" data-mode="11" aria-checked="false">400%</li>
    </ul>
  </span>
  <span class="sep"></span>
  <button type="button" id="handTool" class="tool" aria-pressed="false" title="Hand tool: drag to pan">
    <svg viewBox="0 0 16 16" width="16" height="16" aria-hidden="true"><path d="M5 14.5c-1-1-3-3.5-3.5-5s.8-2 1.6-1L5 10V3c0-1.2 1.6-1.2 1.6 0v4-5c0-1.2 1.6-1.2 1.6 0v5-4.3c0-1.2 1.6-1.2 1.6 0V7.5-5c0-1.2 1.6-1.2 1.6 0V10c0 2.5-1 4.5-1.5 4.5z" fill="#fde8c8" stroke="#553" stroke-linejoin="round"/></svg>
    <span>Hand</span></button>
</div>
<div id="pageArea" title="Page View.  With Zoom Tool, left or right click to zoom in/out.  Click &amp; drag with Hand Tool to pan.">
  <div id="container"><div id="sheet"><img id="pageImage" alt="" draggable="false"/></div></div>
</div>
<div id="statusbar">
  <span id="pageLabel" aria-live="polite">Page 0 of 0</span>
  <span id="zoomLabel"></span>
  <span class="nav">
    <button type="button" id="firstPage" title="First page" aria-label="First page" disabled="disabled"><svg viewBox="0 0 16 16" width="16" height="16" aria-hidden="true"><path d="M3 3v10" stroke="#234" stroke-width="2"/><path d="M13 3L5 8l8 5z" fill="#234"/></svg></button>
    <button type="button" id="prevPage" title="Previous page" aria-label="Previous page" disabled="disabled"><svg viewBox="0 0 16 16" width="16" height="16" aria-hidden="true"><path d="M12 3L4 8l8 5z" fill="#234"/></svg></button>
    <button type="button" id="nextPage" title="Next page" aria-label="Next page" disabled="disabled"><svg viewBox="0 0 16 16" width="16" height="16" aria-hidden="true"><path d="M4 3l8 5-8 5z" fill="#234"/></svg></button>
    <button type="button" id="lastPage" title="Last page" aria-label="Last page" disabled="disabled"><svg viewBox="0 0 16 16" width="16" height="16" aria-hidden="true"><path d="M3 3l8 5-8 5z" fill="#234"/><path d="M13 3v10" stroke="#234" stroke-width="2"/></svg></button>
    <button type="button" id="goToPage" title="Go to page" aria-label="Go to page" disabled="disabled"><svg viewBox="0 0 16 16" width="16" height="16" aria-hidden="true"><path d="M3.5 1.5h6l3 3v10h-9z" fill="#fff" stroke="#234"/><path d="M5 9h4.5M7.5 6.5 10 9l-2.5 2.5" fill="none" stroke="#234" stroke-width="1.4"/></svg></button>
  </span>
  <span id="hint" role="status"></span>
</div>
<dialog id="goPageDialog" aria-labelledby="goPageTitle">
  <form method="dialog">
    <h2 id="goPageTitle">Go to Page Number</h2>
    <p><label for="pageNum">Page number:</label> <input type="number" id="pageNum" min="1" step="1" required="required"/></p>
    <p class="buttons"><button value="go" id="goPageOk">Go to</button> <button value="cancel" formnovalidate="formnovalidate">Cancel</button></p>
  </form>
</dialog>
<dialog id="printDialog" aria-labelledby="printTitle">
  <form method="dialog">
    <h2 id="printTitle">Print</h2>
    <p><label for="printer">Printer:</label> <select id="printer" name="printer"></select></p>
    <fieldset>
      <legend>Page range</legend>
      <label class="row"><input type="radio" name="range" value="all" checked="checked"/> All</label>
      <label class="row"><input type="radio" name="range" value="current"/> Current page</label>
      <span class="row"><label><input type="radio" name="range" value="pages"/> Pages</label>
        <label>from <input type="number" id="fromPage" name="from" min="1" step="1" value="1"/></label>
        <label>to <input type="number" id="toPage" name="to" min="1" step="1" value="1"/></label></span>
    </fieldset>
    <p><label for="copies">Copies:</label> <input type="number" id="copies" name="copies" min="1" max="99" step="1" value="1"/></p>
    <p id="printError" class="error" role="alert" hidden="hidden"></p>
    <p class="buttons"><button value="ok" id="printOk">OK</button> <button value="cancel" id="printCancel" formnovalidate="formnovalidate">Cancel</button></p>
  </form>
</dialog>
<p id="error" class="error" role="alert" hidden="hidden"></p>
</body>
</html>
</xsl:template>
</xsl:stylesheet>

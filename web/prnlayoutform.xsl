<?xml version="1.0" encoding="UTF-8"?>
<!-- The fields of a printer layout, shared by the printer layout editor
     (editprnlayout.xsl) and the printer setup page beside a preview
     (editprnlayoutprev.xsl): three tab pages (fieldset.tabpage) for the
     printer and the page, the margins, and the font. The values, the
     choice lists and the maxima come from scripts/prneditor.js, which
     fills them from the page's editor state and from prnmetrics.cgi. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="html" encoding="UTF-8" indent="no" doctype-system="about:legacy-compat"/>

<xsl:template name="PrnLayoutFields">
<div id="prnEditor" class="prneditor" data-ready="false">
<fieldset class="tabpage" id="pnlMain">
  <div class="group">
    <span class="grouptitle">Printer</span>
    <select name="cbPrinter" id="cbPrinter" aria-label="Printer"></select>
    <button type="button" id="spPrinterSetup" class="printersetup" data-help="spPrinterSetup" title="Printer Setup" aria-haspopup="dialog">Printer Setup...</button>
    <span id="paper" class="paper" data-help="paper" aria-live="polite"></span>
    <span id="setupSummary" class="paper" aria-live="polite"></span>
    <span class="fielderror" id="setupError" role="alert"></span>
  </div>
  <!-- What each job asks of the printer: the choices its queue offers. -->
  <dialog id="dlgPrinterSetup" class="printersetup" aria-labelledby="dlgPrinterSetupTitle">
    <h3 id="dlgPrinterSetupTitle">Printer Setup</h3>
    <p id="setupPrinter" class="setupprinter"></p>
    <div class="row"><label for="cbMedia">Paper size:</label>
      <select name="cbMedia" id="cbMedia" data-help="cbMedia" aria-describedby="cbMediaError"></select>
      <span class="fielderror" id="cbMediaError" role="alert"></span></div>
    <div class="row"><label for="cbMediaSource">Paper source:</label>
      <select name="cbMediaSource" id="cbMediaSource" data-help="cbMediaSource" aria-describedby="cbMediaSourceError"></select>
      <span class="fielderror" id="cbMediaSourceError" role="alert"></span></div>
    <div class="row"><label for="cbSides">Two-sided:</label>
      <select name="cbSides" id="cbSides" data-help="cbSides" aria-describedby="cbSidesError"></select>
      <span class="fielderror" id="cbSidesError" role="alert"></span></div>
    <div class="row"><label for="eCopies">Copies:</label>
      <input type="number" name="eCopies" id="eCopies" data-help="eCopies" min="1" max="99" step="1" value="1" aria-describedby="eCopiesError"/>
      <span class="fielderror" id="eCopiesError" role="alert"></span></div>
    <p id="setupNone" class="setupnone" hidden="hidden">This printer offers no choice of paper, paper source or sides: it prints with its own settings.</p>
    <div class="dialogbuttons">
      <button type="button" id="btnSetupOk">OK</button>
      <button type="button" id="btnSetupCancel">Cancel</button>
    </div>
  </dialog>
  <div class="group">
    <span class="grouptitle">Paper Orientation</span>
    <label><input type="radio" name="Orientation" id="rbPortrait" value="poPortrait" data-help="rbPortrait"/> Portrait</label>
    <label><input type="radio" name="Orientation" id="rbLandscape" value="poLandscape" data-help="rbLandscape" checked="checked"/> Landscape</label>
  </div>
  <div class="group">
    <span class="grouptitle">Presentation</span>
    <div class="row"><label for="eLines">Lines:</label>
      <input type="number" name="eLines" id="eLines" min="0" max="999" step="1" value="45" aria-describedby="eLinesError eLinesNote"/>
      <span class="max" id="eLinesMax"></span>
      <span class="fielderror" id="eLinesError" role="alert"></span>
      <span class="fieldnote" id="eLinesNote" role="status"></span></div>
    <div class="row"><label for="eCols">Columns</label>
      <input type="number" name="eCols" id="eCols" min="0" max="999" step="1" value="45" aria-describedby="eColsError eColsNote"/>
      <span class="max" id="eColsMax"></span>
      <span class="fielderror" id="eColsError" role="alert"></span>
      <span class="fieldnote" id="eColsNote" role="status"></span></div>
    <div class="row"><label for="eLineSpacing">Line Spacing:</label>
      <input type="number" name="eLineSpacing" id="eLineSpacing" min="0" max="100" step="1" value="2" aria-describedby="eLineSpacingError"/>
      <span class="fielderror" id="eLineSpacingError" role="alert"></span></div>
  </div>
</fieldset>
<fieldset class="tabpage" id="pnlMargins">
  <div class="group">
    <span class="grouptitle">Margins (cm)</span>
    <div class="row"><label for="eMLeft">Left:</label>
      <input type="text" name="eMLeft" id="eMLeft" inputmode="decimal" size="8" maxlength="12" value="0" spellcheck="false" aria-describedby="eMLeftError"/>
      <span class="fielderror" id="eMLeftError" role="alert"></span></div>
    <div class="row"><label for="eMRight">Right:</label>
      <input type="text" name="eMRight" id="eMRight" inputmode="decimal" size="8" maxlength="12" value="0" spellcheck="false" aria-describedby="eMRightError"/>
      <span class="fielderror" id="eMRightError" role="alert"></span></div>
    <div class="row"><label for="eMTop">Top:</label>
      <input type="text" name="eMTop" id="eMTop" inputmode="decimal" size="8" maxlength="12" value="0" spellcheck="false" aria-describedby="eMTopError"/>
      <span class="fielderror" id="eMTopError" role="alert"></span></div>
    <div class="row"><label for="eMBottom">Bottom:</label>
      <input type="text" name="eMBottom" id="eMBottom" inputmode="decimal" size="8" maxlength="12" value="0" spellcheck="false" aria-describedby="eMBottomError"/>
      <span class="fielderror" id="eMBottomError" role="alert"></span></div>
  </div>
</fieldset>
<fieldset class="tabpage" id="pnlFont">
  <div class="group">
    <div class="row"><label for="cbFont">Name:</label>
      <select name="cbFont" id="cbFont"></select>
      <span class="fielderror" id="cbFontError" role="alert"></span></div>
    <div class="row"><label for="cbCharSet">Charset:</label>
      <select name="cbCharSet" id="cbCharSet"></select></div>
    <div class="row"><label for="cbFontSize">Size:</label>
      <select name="cbFontSize" id="cbFontSize"></select></div>
    <div id="lbTest" class="sample" data-help="lbTest">Sample</div>
  </div>
</fieldset>
<p id="prnError" class="fielderror" role="alert"></p>
</div>
</xsl:template>

</xsl:stylesheet>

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
    <span id="paper" class="paper" data-help="paper" aria-live="polite"></span>
  </div>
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

<?xml version="1.0" encoding="UTF-8"?>
<!-- The screen styles editor: the colours of the field kinds and host
     colours, the font and the looks of a ScreenLayout, with a preview of a
     sample screen painted by the emulator's painter (scripts/screditor.js,
     scripts/nimbem-paint.js). The form's fields are named as the editor's
     controls; the lists are filled from the editor state. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:import href="itemeditor.xsl"/>
<xsl:output method="html" encoding="UTF-8" indent="no" doctype-system="about:legacy-compat"/>
<xsl:variable name="item" select="/*/ScreenLayout[@Id = $ieId][1]"/>

<xsl:template match="/">
<xsl:call-template name="ItemEditorPage">
<xsl:with-param name="title" select="'Screen style'"/>
<xsl:with-param name="icon" select="'images/home/iScreenStyles.gif'"/>
<xsl:with-param name="banner" select="'images/home/screenStyles.gif'"/>
<xsl:with-param name="styles" select="'halvern-font.css editscrn.css'"/>
<xsl:with-param name="scripts" select="'nimbem-paint.js screditor.js'"/>
<xsl:with-param name="action" select="'editscrs'"/>
<xsl:with-param name="nameKey" select="'SCRNAME'"/>
<xsl:with-param name="nameWidth" select="34"/>
<xsl:with-param name="name" select="$item/@Name"/>
<xsl:with-param name="idKey" select="'SCRID'"/>
<xsl:with-param name="oriKey" select="'SCRIDORI'"/>
<xsl:with-param name="tabs" select="'basic|Basic Colors;extended|Extended Colors;general|General'"/>
<xsl:with-param name="help" select="'helpedtscr'"/>
<xsl:with-param name="missing"><xsl:if test="not($item)">This screen style no longer exists.</xsl:if></xsl:with-param>
</xsl:call-template>
</xsl:template>

<xsl:template match="/" mode="ItemEditorBody">
<div class="scrEditor">
<div class="scrTabs">
<fieldset class="tabpage" id="pnlBasic">
<legend>Basic Colors</legend>
<table class="scrGrid">
<tr><th colspan="2">Background</th></tr>
<tr><td><label for="colBack">Protected:</label></td><td><span class="colorbox"><select name="colBack" id="colBack" data-box="basic"></select><span class="swatch" data-for="colBack"></span><input type="color" class="custom" data-for="colBack" tabindex="-1" aria-label="Custom colour of colBack"/></span></td></tr>
<tr><td><label for="colEditBack">Unprotected:</label></td><td><span class="colorbox"><select name="colEditBack" id="colEditBack" data-box="basic"></select><span class="swatch" data-for="colEditBack"></span><input type="color" class="custom" data-for="colEditBack" tabindex="-1" aria-label="Custom colour of colEditBack"/></span></td></tr>
<tr><th>Foreground</th><th></th><th>Bold</th></tr>
<tr><td><label for="colU">Unprotected Normal:</label></td><td><span class="colorbox"><select name="colU" id="colU" data-box="basic"></select><span class="swatch" data-for="colU"></span><input type="color" class="custom" data-for="colU" tabindex="-1" aria-label="Custom colour of colU"/></span></td><td><input type="checkbox" name="chkUStyle" id="chkUStyle"/><input type="hidden" name="chkUStyleRest" id="chkUStyleRest"/></td></tr>
<tr><td><label for="colUH">Unprotected High:</label></td><td><span class="colorbox"><select name="colUH" id="colUH" data-box="basic"></select><span class="swatch" data-for="colUH"></span><input type="color" class="custom" data-for="colUH" tabindex="-1" aria-label="Custom colour of colUH"/></span></td><td><input type="checkbox" name="chkUHStyle" id="chkUHStyle"/><input type="hidden" name="chkUHStyleRest" id="chkUHStyleRest"/></td></tr>
<tr><td><label for="colP">Protected Normal:</label></td><td><span class="colorbox"><select name="colP" id="colP" data-box="basic"></select><span class="swatch" data-for="colP"></span><input type="color" class="custom" data-for="colP" tabindex="-1" aria-label="Custom colour of colP"/></span></td><td><input type="checkbox" name="chkPstyle" id="chkPstyle"/><input type="hidden" name="chkPstyleRest" id="chkPstyleRest"/></td></tr>
<tr><td><label for="colPH">Protected High:</label></td><td><span class="colorbox"><select name="colPH" id="colPH" data-box="basic"></select><span class="swatch" data-for="colPH"></span><input type="color" class="custom" data-for="colPH" tabindex="-1" aria-label="Custom colour of colPH"/></span></td><td><input type="checkbox" name="chkPHStyle" id="chkPHStyle"/><input type="hidden" name="chkPHStyleRest" id="chkPHStyleRest"/></td></tr>
</table>
</fieldset>
<fieldset class="tabpage" id="pnlExtended">
<legend>Extended Colors</legend>
<table class="scrGrid">
<tr><th></th><th>Foreground</th><th>Background</th><th>Bold</th></tr>
<tr><td><label for="colBlue">Blue:</label></td><td><span class="colorbox"><select name="colBlue" id="colBlue" data-box="extended"></select><span class="swatch" data-for="colBlue"></span><input type="color" class="custom" data-for="colBlue" tabindex="-1" aria-label="Custom colour of colBlue"/></span></td><td><span class="colorbox"><select name="colbBlue" id="colbBlue" data-box="extended"></select><span class="swatch" data-for="colbBlue"></span><input type="color" class="custom" data-for="colbBlue" tabindex="-1" aria-label="Custom colour of colbBlue"/></span></td><td><input type="checkbox" name="chkBlueStyle" id="chkBlueStyle"/><input type="hidden" name="chkBlueStyleRest" id="chkBlueStyleRest"/></td></tr>
<tr><td><label for="colRed">Red:</label></td><td><span class="colorbox"><select name="colRed" id="colRed" data-box="extended"></select><span class="swatch" data-for="colRed"></span><input type="color" class="custom" data-for="colRed" tabindex="-1" aria-label="Custom colour of colRed"/></span></td><td><span class="colorbox"><select name="colbRed" id="colbRed" data-box="extended"></select><span class="swatch" data-for="colbRed"></span><input type="color" class="custom" data-for="colbRed" tabindex="-1" aria-label="Custom colour of colbRed"/></span></td><td><input type="checkbox" name="chkRedStyle" id="chkRedStyle"/><input type="hidden" name="chkRedStyleRest" id="chkRedStyleRest"/></td></tr>
<tr><td><label for="colPink">Fuchsia:</label></td><td><span class="colorbox"><select name="colPink" id="colPink" data-box="extended"></select><span class="swatch" data-for="colPink"></span><input type="color" class="custom" data-for="colPink" tabindex="-1" aria-label="Custom colour of colPink"/></span></td><td><span class="colorbox"><select name="colbPink" id="colbPink" data-box="extended"></select><span class="swatch" data-for="colbPink"></span><input type="color" class="custom" data-for="colbPink" tabindex="-1" aria-label="Custom colour of colbPink"/></span></td><td><input type="checkbox" name="chkPinkStyle" id="chkPinkStyle"/><input type="hidden" name="chkPinkStyleRest" id="chkPinkStyleRest"/></td></tr>
<tr><td><label for="colGreen">Lime:</label></td><td><span class="colorbox"><select name="colGreen" id="colGreen" data-box="extended"></select><span class="swatch" data-for="colGreen"></span><input type="color" class="custom" data-for="colGreen" tabindex="-1" aria-label="Custom colour of colGreen"/></span></td><td><span class="colorbox"><select name="colbGreen" id="colbGreen" data-box="extended"></select><span class="swatch" data-for="colbGreen"></span><input type="color" class="custom" data-for="colbGreen" tabindex="-1" aria-label="Custom colour of colbGreen"/></span></td><td><input type="checkbox" name="chkGreenStyle" id="chkGreenStyle"/><input type="hidden" name="chkGreenStyleRest" id="chkGreenStyleRest"/></td></tr>
<tr><td><label for="colTurquoise">Aqua:</label></td><td><span class="colorbox"><select name="colTurquoise" id="colTurquoise" data-box="extended"></select><span class="swatch" data-for="colTurquoise"></span><input type="color" class="custom" data-for="colTurquoise" tabindex="-1" aria-label="Custom colour of colTurquoise"/></span></td><td><span class="colorbox"><select name="colbTurquoise" id="colbTurquoise" data-box="extended"></select><span class="swatch" data-for="colbTurquoise"></span><input type="color" class="custom" data-for="colbTurquoise" tabindex="-1" aria-label="Custom colour of colbTurquoise"/></span></td><td><input type="checkbox" name="chkTurquoiseStyle" id="chkTurquoiseStyle"/><input type="hidden" name="chkTurquoiseStyleRest" id="chkTurquoiseStyleRest"/></td></tr>
<tr><td><label for="colYellow">Yellow:</label></td><td><span class="colorbox"><select name="colYellow" id="colYellow" data-box="extended"></select><span class="swatch" data-for="colYellow"></span><input type="color" class="custom" data-for="colYellow" tabindex="-1" aria-label="Custom colour of colYellow"/></span></td><td><span class="colorbox"><select name="colbYellow" id="colbYellow" data-box="extended"></select><span class="swatch" data-for="colbYellow"></span><input type="color" class="custom" data-for="colbYellow" tabindex="-1" aria-label="Custom colour of colbYellow"/></span></td><td><input type="checkbox" name="chkYellowStyle" id="chkYellowStyle"/><input type="hidden" name="chkYellowStyleRest" id="chkYellowStyleRest"/></td></tr>
<tr><td><label for="colWhite">White:</label></td><td><span class="colorbox"><select name="colWhite" id="colWhite" data-box="extended"></select><span class="swatch" data-for="colWhite"></span><input type="color" class="custom" data-for="colWhite" tabindex="-1" aria-label="Custom colour of colWhite"/></span></td><td><span class="colorbox"><select name="colbWhite" id="colbWhite" data-box="extended"></select><span class="swatch" data-for="colbWhite"></span><input type="color" class="custom" data-for="colbWhite" tabindex="-1" aria-label="Custom colour of colbWhite"/></span></td><td><input type="checkbox" name="chkWhiteStyle" id="chkWhiteStyle"/><input type="hidden" name="chkWhiteStyleRest" id="chkWhiteStyleRest"/></td></tr>
</table>
</fieldset>
<fieldset class="tabpage" id="pnlGeneral">
<legend>General</legend>
<fieldset><legend>Font</legend>
<table class="fontGrid">
<tr><td><label for="cbFont">Name:</label></td><td><select name="cbFont" id="cbFont"></select></td>
<td><label><input type="checkbox" name="chMonoSpaced" id="chMonoSpaced"/> Mono</label></td></tr>
<tr><td></td><td><select name="cbCharSet" id="cbCharSet" aria-label="Script"></select></td><td></td></tr>
<tr><td><label for="cbFontSize">Size:</label></td><td><select name="cbFontSize" id="cbFontSize"></select></td>
<td><label><input type="checkbox" name="chkAutoSize" id="chkAutoSize"/> Auto</label></td></tr>
<tr><td><label for="eSpacing">Ch.Spacing.:</label></td><td><input type="number" name="eSpacing" id="eSpacing" min="0" max="10" step="1" size="3" data-help="udSpacing"/></td><td></td></tr>
</table>
</fieldset>
<fieldset><legend>Reverse Video</legend>
<label><input type="radio" name="rbReverse" id="rbReverseNormal" value="Normal" data-help="rbReverseNormal"/> Normal</label>
<label><input type="radio" name="rbReverse" id="rbReverse3D" value="3D" data-help="rbReverse3D"/> 3D</label>
</fieldset>
<fieldset><legend>Unprotected Field</legend>
<label><input type="radio" name="rbEdit" id="rbEditNormal" value="Normal" data-help="rbEditNormal"/> Normal</label>
<label><input type="radio" name="rbEdit" id="rbEdit3D" value="3D" data-help="rbEdit3D"/> 3D</label>
</fieldset>
<fieldset><legend>Cursor</legend>
<label><input type="radio" name="rbCursor" id="rbCursorBlock" value="Block" data-help="rbCursorBlock"/> Block</label>
<label><input type="radio" name="rbCursor" id="rbCursorIBeam" value="IBeam" data-help="rbCursorIBeam"/> I-Beam</label>
</fieldset>
</fieldset>
</div>
<div class="scrPreview">
<canvas id="scrPreview" width="480" height="216" aria-label="Preview of the screen style"></canvas>
<p id="scrPreviewError" class="scrError" role="alert" hidden="hidden"></p>
</div>
</div>
</xsl:template>
</xsl:stylesheet>

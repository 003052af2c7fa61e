<?xml version="1.0" encoding="UTF-8"?>
<!-- The keyboard map editor page: the shared item editor frame with the
     map's functions and their mapped keys, the combinations of the function
     chosen, and a picture of a 102-key PC keyboard whose keys show and set
     a combination. The map itself travels in the page: the EditorState block
     brings it, scripts/kbdedit.js edits it and posts it back as JSON in the
     field "KeyMap". -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:import href="itemeditor.xsl"/>
<xsl:output method="html" encoding="UTF-8" indent="no" doctype-system="about:legacy-compat"/>

<xsl:variable name="item" select="/*/KeyboardMap[@Id = $ieId][1]"/>
<xsl:variable name="kind" select="translate($item/@Kind, 'tn', 'TN')"/>

<xsl:template match="/">
<xsl:call-template name="ItemEditorPage">
<xsl:with-param name="title" select="'Keyboard Mapping'"/>
<xsl:with-param name="icon" select="'images/home/iKeyboardMappings.gif'"/>
<xsl:with-param name="banner" select="'images/home/keyboardMappings.gif'"/>
<xsl:with-param name="styles" select="'editkeyb.css'"/>
<xsl:with-param name="scripts" select="'scancodes.js kbdlayouts.js kbdedit.js'"/>
<xsl:with-param name="action" select="'editkeyb'"/>
<xsl:with-param name="nameKey" select="'KBDNAME'"/>
<xsl:with-param name="nameWidth" select="40"/>
<xsl:with-param name="name" select="$item/@Name"/>
<xsl:with-param name="idKey" select="'KBDID'"/>
<xsl:with-param name="oriKey" select="'KBDIDORI'"/>
<xsl:with-param name="help" select="'helpedtkeyb'"/>
<xsl:with-param name="listPage" select="'listkeyb'"/>
<xsl:with-param name="missing"><xsl:if test="$ieId and not($item)">This keyboard map no longer exists.</xsl:if></xsl:with-param>
</xsl:call-template>
</xsl:template>

<xsl:template match="/" mode="ItemEditorBody">
<input type="hidden" name="Kind" id="Kind" value="{$item/@Kind}"/>
<div id="kbdEditor" class="kbdeditor">
<h2 id="kbdCaption" class="kbdcaption"><xsl:choose>
<xsl:when test="$kind = 'TN3270'">3270 Keyboard Mapping</xsl:when>
<xsl:otherwise>5250 Keyboard Mapping</xsl:otherwise>
</xsl:choose></h2>
<div id="pnlEdit" class="pnledit">
<div class="listbox funclist" data-help="vwFuncList">
<table id="vwFuncList" class="kbdlist" role="grid" aria-label="Functions">
<thead><tr><th class="fname">Function</th><th class="fkeys">Mapped keys</th></tr></thead>
<tbody></tbody>
</table>
</div>
<div class="listbox maplist" data-help="vwMapList">
<table id="vwMapList" class="kbdlist" role="grid" aria-label="Assigned keys">
<thead><tr><th>Assigned keys</th></tr></thead>
<tbody></tbody>
</table>
</div>
<div class="mapbuttons">
<button type="button" id="btnNewMap" name="btnNewMap" data-help="btnNewMap" accesskey="n">New</button>
<button type="button" id="btnEditMap" name="btnEditMap" data-help="btnEditMap" accesskey="e">Edit</button>
<button type="button" id="btnRemoveMap" name="btnRemoveMap" data-help="btnRemoveMap" accesskey="r">Remove</button>
</div>
</div>
<div id="pnlKeyboard" class="pnlkeyboard">
<div id="captureStrip" class="capture" tabindex="0" role="textbox" aria-live="polite" data-help="captureStrip">Choose New or Edit to press a combination.</div>
<div id="kbdPicture" class="keyboard" data-help="pnlKeyboard" role="group" aria-label="Keyboard">
<button type="button" name="KeyEscape" data-sc="1" aria-pressed="false" class="key" style="grid-area:1/1/span 1/span 4">Esc</button>
<button type="button" name="KeyF1" data-sc="59" aria-pressed="false" class="key" style="grid-area:1/9/span 1/span 4">F1</button>
<button type="button" name="KeyF2" data-sc="60" aria-pressed="false" class="key" style="grid-area:1/13/span 1/span 4">F2</button>
<button type="button" name="KeyF3" data-sc="61" aria-pressed="false" class="key" style="grid-area:1/17/span 1/span 4">F3</button>
<button type="button" name="KeyF4" data-sc="62" aria-pressed="false" class="key" style="grid-area:1/21/span 1/span 4">F4</button>
<button type="button" name="KeyF5" data-sc="63" aria-pressed="false" class="key" style="grid-area:1/27/span 1/span 4">F5</button>
<button type="button" name="KeyF6" data-sc="64" aria-pressed="false" class="key" style="grid-area:1/31/span 1/span 4">F6</button>
<button type="button" name="KeyF7" data-sc="65" aria-pressed="false" class="key" style="grid-area:1/35/span 1/span 4">F7</button>
<button type="button" name="KeyF8" data-sc="66" aria-pressed="false" class="key" style="grid-area:1/39/span 1/span 4">F8</button>
<button type="button" name="KeyF9" data-sc="67" aria-pressed="false" class="key" style="grid-area:1/45/span 1/span 4">F9</button>
<button type="button" name="KeyF10" data-sc="68" aria-pressed="false" class="key" style="grid-area:1/49/span 1/span 4">F10</button>
<button type="button" name="KeyF11" data-sc="87" aria-pressed="false" class="key" style="grid-area:1/53/span 1/span 4">F11</button>
<button type="button" name="KeyF12" data-sc="88" aria-pressed="false" class="key" style="grid-area:1/57/span 1/span 4">F12</button>
<button type="button" name="KeyPrntScr" data-sc="311" aria-pressed="false" class="key" style="grid-area:1/63/span 1/span 4">PS</button>
<button type="button" name="KeyScrLock" data-sc="70" aria-pressed="false" class="key" style="grid-area:1/67/span 1/span 4">SL</button>
<button type="button" name="KeyPause" data-sc="69" aria-pressed="false" class="key small" style="grid-area:1/71/span 1/span 4">PAUSE</button>
<button type="button" name="Key1" data-sc="41" aria-pressed="false" class="key char" style="grid-area:2/1/span 1/span 4"></button>
<button type="button" name="Key2" data-sc="2" aria-pressed="false" class="key char" style="grid-area:2/5/span 1/span 4"></button>
<button type="button" name="Key3" data-sc="3" aria-pressed="false" class="key char" style="grid-area:2/9/span 1/span 4"></button>
<button type="button" name="Key4" data-sc="4" aria-pressed="false" class="key char" style="grid-area:2/13/span 1/span 4"></button>
<button type="button" name="Key5" data-sc="5" aria-pressed="false" class="key char" style="grid-area:2/17/span 1/span 4"></button>
<button type="button" name="Key6" data-sc="6" aria-pressed="false" class="key char" style="grid-area:2/21/span 1/span 4"></button>
<button type="button" name="Key7" data-sc="7" aria-pressed="false" class="key char" style="grid-area:2/25/span 1/span 4"></button>
<button type="button" name="Key8" data-sc="8" aria-pressed="false" class="key char" style="grid-area:2/29/span 1/span 4"></button>
<button type="button" name="Key9" data-sc="9" aria-pressed="false" class="key char" style="grid-area:2/33/span 1/span 4"></button>
<button type="button" name="Key10" data-sc="10" aria-pressed="false" class="key char" style="grid-area:2/37/span 1/span 4"></button>
<button type="button" name="Key11" data-sc="11" aria-pressed="false" class="key char" style="grid-area:2/41/span 1/span 4"></button>
<button type="button" name="Key12" data-sc="12" aria-pressed="false" class="key char" style="grid-area:2/45/span 1/span 4"></button>
<button type="button" name="Key13" data-sc="13" aria-pressed="false" class="key char" style="grid-area:2/49/span 1/span 4"></button>
<button type="button" name="KeyBackspace" data-sc="14" aria-pressed="false" class="key sym" style="grid-area:2/53/span 1/span 8">←</button>
<button type="button" name="KeyInsert" data-sc="338" aria-pressed="false" class="key nav" style="grid-area:2/63/span 1/span 4"></button>
<button type="button" name="KeyHome" data-sc="327" aria-pressed="false" class="key nav" style="grid-area:2/67/span 1/span 4"></button>
<button type="button" name="KeyPgUp" data-sc="329" aria-pressed="false" class="key nav" style="grid-area:2/71/span 1/span 4"></button>
<button type="button" name="KeyNumPadNumLock" data-sc="325" aria-pressed="false" class="key sym toggle" style="grid-area:2/77/span 1/span 4">⇭</button>
<button type="button" name="KeyNumPadDiv" data-sc="309" aria-pressed="false" class="key" style="grid-area:2/81/span 1/span 4">/</button>
<button type="button" name="KeyNumPadMultiply" data-sc="55" aria-pressed="false" class="key" style="grid-area:2/85/span 1/span 4">*</button>
<button type="button" name="KeyNumPadMinus" data-sc="74" aria-pressed="false" class="key" style="grid-area:2/89/span 1/span 4">-</button>
<button type="button" name="KeyTab" data-sc="15" aria-pressed="false" class="key sym" style="grid-area:3/1/span 1/span 7">⇥</button>
<button type="button" name="Key14" data-sc="16" aria-pressed="false" class="key char" style="grid-area:3/8/span 1/span 4"></button>
<button type="button" name="Key15" data-sc="17" aria-pressed="false" class="key char" style="grid-area:3/12/span 1/span 4"></button>
<button type="button" name="Key16" data-sc="18" aria-pressed="false" class="key char" style="grid-area:3/16/span 1/span 4"></button>
<button type="button" name="Key17" data-sc="19" aria-pressed="false" class="key char" style="grid-area:3/20/span 1/span 4"></button>
<button type="button" name="Key18" data-sc="20" aria-pressed="false" class="key char" style="grid-area:3/24/span 1/span 4"></button>
<button type="button" name="Key19" data-sc="21" aria-pressed="false" class="key char" style="grid-area:3/28/span 1/span 4"></button>
<button type="button" name="Key20" data-sc="22" aria-pressed="false" class="key char" style="grid-area:3/32/span 1/span 4"></button>
<button type="button" name="Key21" data-sc="23" aria-pressed="false" class="key char" style="grid-area:3/36/span 1/span 4"></button>
<button type="button" name="Key22" data-sc="24" aria-pressed="false" class="key char" style="grid-area:3/40/span 1/span 4"></button>
<button type="button" name="Key23" data-sc="25" aria-pressed="false" class="key char" style="grid-area:3/44/span 1/span 4"></button>
<button type="button" name="Key24" data-sc="26" aria-pressed="false" class="key char" style="grid-area:3/48/span 1/span 4"></button>
<button type="button" name="Key25" data-sc="27" aria-pressed="false" class="key char" style="grid-area:3/52/span 1/span 4"></button>
<button type="button" name="KeyEnter" data-sc="28" aria-pressed="false" class="key sym" style="grid-area:3/56/span 2/span 5">↵</button>
<button type="button" name="KeyDelete" data-sc="339" aria-pressed="false" class="key nav" style="grid-area:3/63/span 1/span 4"></button>
<button type="button" name="KeyEnd" data-sc="335" aria-pressed="false" class="key nav" style="grid-area:3/67/span 1/span 4"></button>
<button type="button" name="KeyPgDown" data-sc="337" aria-pressed="false" class="key nav" style="grid-area:3/71/span 1/span 4"></button>
<button type="button" name="KeyNumPad7" data-sc="71" aria-pressed="false" class="key" style="grid-area:3/77/span 1/span 4">7</button>
<button type="button" name="KeyNumPad8" data-sc="72" aria-pressed="false" class="key" style="grid-area:3/81/span 1/span 4">8</button>
<button type="button" name="KeyNumPad9" data-sc="73" aria-pressed="false" class="key" style="grid-area:3/85/span 1/span 4">9</button>
<button type="button" name="KeyNumPadPlus" data-sc="78" aria-pressed="false" class="key" style="grid-area:3/89/span 2/span 4">+</button>
<button type="button" name="KeyCaps" data-sc="58" aria-pressed="false" class="key sym toggle" style="grid-area:4/1/span 1/span 7">⇪</button>
<button type="button" name="Key26" data-sc="30" aria-pressed="false" class="key char" style="grid-area:4/8/span 1/span 4"></button>
<button type="button" name="Key27" data-sc="31" aria-pressed="false" class="key char" style="grid-area:4/12/span 1/span 4"></button>
<button type="button" name="Key28" data-sc="32" aria-pressed="false" class="key char" style="grid-area:4/16/span 1/span 4"></button>
<button type="button" name="Key29" data-sc="33" aria-pressed="false" class="key char" style="grid-area:4/20/span 1/span 4"></button>
<button type="button" name="Key30" data-sc="34" aria-pressed="false" class="key char" style="grid-area:4/24/span 1/span 4"></button>
<button type="button" name="Key31" data-sc="35" aria-pressed="false" class="key char" style="grid-area:4/28/span 1/span 4"></button>
<button type="button" name="Key32" data-sc="36" aria-pressed="false" class="key char" style="grid-area:4/32/span 1/span 4"></button>
<button type="button" name="Key33" data-sc="37" aria-pressed="false" class="key char" style="grid-area:4/36/span 1/span 4"></button>
<button type="button" name="Key34" data-sc="38" aria-pressed="false" class="key char" style="grid-area:4/40/span 1/span 4"></button>
<button type="button" name="Key35" data-sc="39" aria-pressed="false" class="key char" style="grid-area:4/44/span 1/span 4"></button>
<button type="button" name="Key36" data-sc="40" aria-pressed="false" class="key char" style="grid-area:4/48/span 1/span 4"></button>
<button type="button" name="Key37" data-sc="43" aria-pressed="false" class="key char" style="grid-area:4/52/span 1/span 4"></button>
<button type="button" name="KeyNumPad4" data-sc="75" aria-pressed="false" class="key" style="grid-area:4/77/span 1/span 4">4</button>
<button type="button" name="KeyNumPad5" data-sc="76" aria-pressed="false" class="key" style="grid-area:4/81/span 1/span 4">5</button>
<button type="button" name="KeyNumPad6" data-sc="77" aria-pressed="false" class="key" style="grid-area:4/85/span 1/span 4">6</button>
<button type="button" name="KeyNumPadEnter" data-sc="284" aria-pressed="false" class="key sym" style="grid-area:5/89/span 2/span 4">↵</button>
<button type="button" name="KeyLShift" data-sc="42" aria-pressed="false" class="key sym toggle" style="grid-area:5/1/span 1/span 5">⇧</button>
<button type="button" name="Key38" data-sc="86" aria-pressed="false" class="key char" style="grid-area:5/6/span 1/span 4"></button>
<button type="button" name="Key39" data-sc="44" aria-pressed="false" class="key char" style="grid-area:5/10/span 1/span 4"></button>
<button type="button" name="Key40" data-sc="45" aria-pressed="false" class="key char" style="grid-area:5/14/span 1/span 4"></button>
<button type="button" name="Key41" data-sc="46" aria-pressed="false" class="key char" style="grid-area:5/18/span 1/span 4"></button>
<button type="button" name="Key42" data-sc="47" aria-pressed="false" class="key char" style="grid-area:5/22/span 1/span 4"></button>
<button type="button" name="Key43" data-sc="48" aria-pressed="false" class="key char" style="grid-area:5/26/span 1/span 4"></button>
<button type="button" name="Key44" data-sc="49" aria-pressed="false" class="key char" style="grid-area:5/30/span 1/span 4"></button>
<button type="button" name="Key45" data-sc="50" aria-pressed="false" class="key char" style="grid-area:5/34/span 1/span 4"></button>
<button type="button" name="Key46" data-sc="51" aria-pressed="false" class="key char" style="grid-area:5/38/span 1/span 4"></button>
<button type="button" name="Key47" data-sc="52" aria-pressed="false" class="key char" style="grid-area:5/42/span 1/span 4"></button>
<button type="button" name="Key48" data-sc="53" aria-pressed="false" class="key char" style="grid-area:5/46/span 1/span 4"></button>
<button type="button" name="KeyRShift" data-sc="54" aria-pressed="false" class="key sym toggle" style="grid-area:5/50/span 1/span 11">⇧</button>
<button type="button" name="KeyUp" data-sc="328" aria-pressed="false" class="key sym" style="grid-area:5/67/span 1/span 4">↑</button>
<button type="button" name="KeyNumPad1" data-sc="79" aria-pressed="false" class="key" style="grid-area:5/77/span 1/span 4">1</button>
<button type="button" name="KeyNumPad2" data-sc="80" aria-pressed="false" class="key" style="grid-area:5/81/span 1/span 4">2</button>
<button type="button" name="KeyNumPad3" data-sc="81" aria-pressed="false" class="key" style="grid-area:5/85/span 1/span 4">3</button>
<button type="button" name="KeyLCtrl" data-sc="29" aria-pressed="false" class="key toggle" style="grid-area:6/1/span 1/span 6">Ctrl</button>
<button type="button" name="KeyLAlt" data-sc="56" aria-pressed="false" class="key toggle" style="grid-area:6/7/span 1/span 5">Alt</button>
<button type="button" name="KeySpace" data-sc="57" aria-pressed="false" class="key" style="grid-area:6/12/span 1/span 33"></button>
<button type="button" name="KeyRAlt" data-sc="312" aria-pressed="false" class="key toggle" style="grid-area:6/45/span 1/span 5">Alt</button>
<button type="button" name="KeyRCtrl" data-sc="285" aria-pressed="false" class="key toggle" style="grid-area:6/55/span 1/span 6">Ctrl</button>
<button type="button" name="KeyLeft" data-sc="331" aria-pressed="false" class="key sym" style="grid-area:6/63/span 1/span 4">←</button>
<button type="button" name="KeyDown" data-sc="336" aria-pressed="false" class="key sym" style="grid-area:6/67/span 1/span 4">↓</button>
<button type="button" name="KeyRight" data-sc="333" aria-pressed="false" class="key sym" style="grid-area:6/71/span 1/span 4">→</button>
<button type="button" name="KeyNumPad0" data-sc="82" aria-pressed="false" class="key" style="grid-area:6/77/span 1/span 8">0</button>
<button type="button" name="KeyNumPadPoint" data-sc="83" aria-pressed="false" class="key" style="grid-area:6/85/span 1/span 4">.</button>
</div>
<div class="kbdbuttons">
<button type="button" id="btnKbdAccept" name="btnKbdAccept" data-help="btnKbdAccept" disabled="disabled">Apply</button>
<button type="button" id="btnKbdCancel" name="btnKbdCancel" data-help="btnKbdCancel" disabled="disabled">Cancel</button>
<span id="kbdMessage" class="kbdmessage" role="status" aria-live="polite"></span>
</div>
</div>
<dialog id="scanCodeBox" class="scanbox" aria-labelledby="scanCodeTitle" data-help="scanCodeBox">
<p id="scanCodeTitle" class="scantitle">Scan code</p>
<p class="scanline"><span id="scanCodeValue" class="scanvalue" role="status"></span> <span id="scanCodeKey" class="scankey"></span></p>
<p class="scannote">Press a key to see its scan code.</p>
<div class="scanbuttons"><button type="button" id="scanCodeOk">OK</button></div>
</dialog>
</div>
</xsl:template>

</xsl:stylesheet>

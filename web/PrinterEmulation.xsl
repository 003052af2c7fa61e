<?xml version="1.0" encoding="UTF-8"?>
<!-- The printer page: one entry per printer connection of the browser
     session, with its state and the documents it has queued. The clicks are
     bound by scripts/autoload_printer.js from the data attributes; a print
     that was refused adds its reason to the entry (p.error). -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="html" encoding="UTF-8" indent="no"
  doctype-system="about:legacy-compat"/>
<xsl:template match="/">
<html lang="en">
<head>
<meta charset="utf-8"/>
<title>Printer Emulation</title>
<link rel="stylesheet" href="style/xweb.css"/>
<link rel="stylesheet" href="style/titles.css"/>
<style>
body.printers { margin: 8px 12px; }
.printer { margin-bottom: 14px; }
.printer h3 { margin: 8px 0 2px; font-size: 11pt; }
.printer h3 small { font-weight: normal; }
.printer h3 img { vertical-align: middle; margin-left: 6px; }
.printer .state { color: #3a4a5e; margin-bottom: 4px; }
.printer .direct { display: block; margin: 4px 0; }
.printer .empty { margin: 4px 0; color: #1b2838; }
.printer .error { margin: 4px 0; color: #a11; }
.jobs img { cursor: pointer; margin-right: 4px; vertical-align: middle; }
.jobs td.job { padding-right: 12px; }
</style>
</head>
<body class="printers">
<form name="ZebForm" id="ZebForm" action="emulator.cgi" method="post">
  <input type="hidden" name="hSID" value="{ActivePrinters/@DocCount}"/>
</form>
<xsl:for-each select="ActivePrinters/ActivePrinter">
  <xsl:variable name="cnx" select="@CnxId"/>
  <xsl:variable name="prn" select="@PrnId"/>
  <xsl:variable name="lu" select="@LUName"/>
  <xsl:variable name="canPrint" select="string(@PrinterName) != ''"/>
  <div class="printer" id="prn_{$cnx}" data-cnxid="{$cnx}">
    <h3 class="ConnName"><xsl:value-of select="@Name"/> - <small>(Dev. Name: <xsl:value-of select="$lu"/>)</small>
      <img src="images/ildelete.gif" width="16" height="16" class="close" alt="Close Printer Session"
        title="Close Printer Session" aria-label="Close Printer Session" role="button" tabindex="0"
        data-act="close" data-cnxid="{$cnx}"/>
    </h3>
    <div class="state"><small><xsl:value-of select="@State"/></small></div>
    <xsl:if test="$canPrint and @PrinterName != 'Download PDF'">
      <label class="direct"><input type="checkbox" data-act="direct" data-cnxid="{$cnx}">
        <xsl:if test="translate(@PrintDirectly, 'TRUE', 'true') = 'true'"><xsl:attribute name="checked">checked</xsl:attribute></xsl:if>
      </input> Send Directly To Printer</label>
    </xsl:if>
    <xsl:choose>
      <xsl:when test="PrnJobs/PrnJob">
        <table class="t1 jobs">
          <xsl:for-each select="PrnJobs/PrnJob">
            <tr>
              <td id="mpr_{$cnx}_{@DocId}" class="job"><b><xsl:value-of select="$lu"/>\</b> Document <xsl:value-of select="@DocId"/></td>
              <td>
                <xsl:if test="$canPrint">
                  <img src="images/ilprint.gif" width="16" height="16" alt="Print" title="Print"
                    aria-label="Print" role="button" tabindex="0"
                    data-act="print" data-cnxid="{$cnx}" data-docid="{@DocId}" data-prnid="{$prn}"/>
                </xsl:if>
                <img src="images/ilprnprev.gif" width="16" height="16" name="Preview" alt="Preview"
                  title="Preview" aria-label="Preview" role="button" tabindex="0"
                  data-act="preview" data-cnxid="{$cnx}" data-docid="{@DocId}" data-prnid="{$prn}"/>
                <img src="images/ildelete.gif" width="16" height="16" alt="Delete" title="Delete"
                  aria-label="Delete" role="button" tabindex="0"
                  data-act="delete" data-cnxid="{$cnx}" data-docid="{@DocId}"/>
              </td>
            </tr>
          </xsl:for-each>
        </table>
      </xsl:when>
      <xsl:otherwise>
        <p class="empty">The queue is empty, waitting for new documents...</p>
      </xsl:otherwise>
    </xsl:choose>
  </div>
</xsl:for-each>
<script src="scripts/answers.js"></script>
<script src="scripts/autoload_printer.js"></script>
</body>
</html>
</xsl:template>
</xsl:stylesheet>

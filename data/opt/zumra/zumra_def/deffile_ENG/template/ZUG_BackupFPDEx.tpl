<!DOCTYPE html>
<html>
<head><link rel="stylesheet" href="zug.css"><meta charset="utf-8"><title>Remote support: backup files</title></head>
<body>
<h1 id="title">Backup files</h1>
<p>Settings backup: <span id="envfile">%CGI:1%</span></p>
<p>Customer backup: <span id="custfile">%CGI:2%</span></p>
<form id="backupform" method="post" action="ZUG_BackupFPDEx.cgi" enctype="multipart/form-data">
<input type="hidden" name="LoginKey" value="%CGI:0%">
<p>Settings backup <input id="EnvFile" name="EnvFile" type="file"></p>
<p>Customer backup <input id="CustFile" name="CustFile" type="file"></p>
<p><button id="upload" type="submit">Check</button></p>
</form>
<p><a id="main" href="ZUG_Main.cgi?LoginKey=%CGI:0%">Main window</a></p>
</body>
</html>

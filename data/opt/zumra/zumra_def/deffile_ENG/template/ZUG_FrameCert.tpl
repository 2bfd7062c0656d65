<!DOCTYPE html>
<html>
<head><link rel="stylesheet" href="zug.css"><meta charset="utf-8"><title>Remote support: certificate</title></head>
<body>
<h1 id="title">S/MIME certificate</h1>
<p id="done">%CGI:2%</p>
<form id="certform" method="post" action="ZUG_Frame.cgi" enctype="multipart/form-data">
<input type="hidden" name="LoginKey" value="%CGI:0%">
<input type="hidden" name="WinName" value="CertSave">
<p>Certificate file <input id="CertFile" name="CertFile" type="file"></p>
<p><button id="save" type="submit">Install</button></p>
</form>
<p><a id="main" href="ZUG_Main.cgi?LoginKey=%CGI:0%">Main window</a></p>
</body>
</html>

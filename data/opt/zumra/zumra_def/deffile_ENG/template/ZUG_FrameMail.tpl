<!DOCTYPE html>
<html>
<head><link rel="stylesheet" href="zug.css"><meta charset="utf-8"><title>Remote support: mail settings</title></head>
<body>
<h1 id="title">Mail settings</h1>
<p id="done">%CGI:2%</p>
<form id="mailform" method="post" action="ZUG_Frame.cgi">
<input type="hidden" name="LoginKey" value="%CGI:0%">
<input type="hidden" name="WinName" value="EnvMailSave">
<p>Mail server <input id="MailSvr" name="MailSvr" value='%CGI:4%'></p>
<p>Support centre address <input id="MailTo" name="MailTo" value='%CGI:5%'></p>
<p>Sender address <input id="MailFrom" name="MailFrom" value='%CGI:6%'></p>
<p>Time-out (s) <input id="MailTimeout" name="MailTimeout" value='%CGI:7%'></p>
<p>Retries <input id="MailRetry" name="MailRetry" value='%CGI:8%'></p>
<p>Retry interval (s) <input id="MailRetryTerm" name="MailRetryTerm" value='%CGI:9%'></p>
<p><button id="save" type="submit">Store</button></p>
</form>
<p><a id="main" href="ZUG_Main.cgi?LoginKey=%CGI:0%">Main window</a></p>
</body>
</html>

<!DOCTYPE html>
<html>
<head><link rel="stylesheet" href="zug.css"><meta charset="utf-8"><title>Remote support: logged in elsewhere</title></head>
<body>
<h1 id="title">Another user is logged in</h1>
<p id="since">Logged in since <span id="logintime">%CGI:2%</span>, last page at <span id="lastaccess">%CGI:3%</span>.</p>
<p><a id="force" href="ZUG_LogoutForce.cgi?Mode=%CGI:1%">Log the other user out and continue</a></p>
<p><a id="notlogin" href="%CGI:5%">Leave</a></p>
</body>
</html>

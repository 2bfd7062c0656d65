<!DOCTYPE html>
<html>
<head><link rel="stylesheet" href="zug.css"><meta charset="utf-8"><title>Remote support</title></head>
<body>
<h1 id="title">You did not log in</h1>
<p>Another user keeps the remote support login.</p>
<p><a id="again" href="ZUG_StartUrl.cgi">Try to log in again</a></p>
<p><a id="signout" href="/signout.cgi">Sign out</a></p>
</body>
</html>

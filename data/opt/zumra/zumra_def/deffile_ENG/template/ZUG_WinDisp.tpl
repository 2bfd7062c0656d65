<!DOCTYPE html>
<html>
<head>
<meta charset="utf-8">
<meta http-equiv="refresh" content="0;URL=%CGI:0%">
<title>Remote support</title>
</head>
<body>
<p><a id="next" href="%CGI:0%">Continue</a></p>
<script>location.replace(document.getElementById("next").href);</script>
</body>
</html>

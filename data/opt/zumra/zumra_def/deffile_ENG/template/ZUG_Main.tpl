<!DOCTYPE html>
<html>
<head><link rel="stylesheet" href="zug.css"><meta charset="utf-8"><title>Remote support</title>
<script src="check_data.js?%CGI:200%"></script>
</head>
<body>
<h1 id="title">Remote support</h1>
<p>State: <span id="statename">%CGI:2%</span> (<span id="state">%CGI:1%</span>)</p>
<p>Category: <span id="categoryname">%CGI:5%</span> (<span id="category">%CGI:3%</span>)</p>
<p>Connection: <span id="connect">%CGI:4%</span></p>
<ul id="menu">
%LOOP:/opt/zumra/zumra_def/deffile/def/ZUG_Gui.def:Menu_:Count%
<li><a id="menu%LOOPCNT%" href="%FILE:/opt/zumra/zumra_def/deffile/def/ZUG_Gui.def:Menu_:Link%LOOPCNT%%&LoginKey=%CGI:0%">%FILE:/opt/zumra/zumra_def/deffile/def/ZUG_Gui.def:Menu_:Name%LOOPCNT%%</a></li>
%LOOPEND%
</ul>
<p><a id="logout" href="ZUG_Logout.cgi?LoginKey=%CGI:0%">Log out</a></p>
</body>
</html>

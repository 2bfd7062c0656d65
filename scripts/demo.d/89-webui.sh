#!/usr/bin/env bash
# demo: the remote support web pages served by lighttpd and driven in headless Chromium: sign-in, login, the main window, a settings change, the connection test and "Send the configuration" through the API daemon to a loopback SMTP capture
set -euo pipefail
. scripts/demo.d/check.bash
. scripts/demo.d/smtp-capture.bash
# The pages and the API daemon run in real time here (the capture's scale,
# 1), as the browser does: with the end-to-end tests beside it on a
# two-CPU machine, the remote support daemons' loops on the scaled clock
# slowed the pages past the browser's waits. Their waits on the mail
# server, the daemon's child and the daemon's answer are real time at any
# scale (the web tests run the same operations at the default scale).
command -v lighttpd >/dev/null || PATH="$PATH:/usr/sbin"
if ! command -v lighttpd >/dev/null || [ ! -x /usr/bin/chromium ]; then
  demo_skip "lighttpd or chromium is not installed (scripts/setup installs them)"
fi
def="$SP_ROOT/opt/zumra/zumra_def"
old_link=$(readlink "$def/deffile")
# The pages in English; the web interface under /gui/.
ln -sfn deffile_ENG "$def/deffile"
sed -i 's|^GuiPath=.*|GuiPath=/gui/|' "$def/deffile_ENG/def/ZUG_Scheduler.def"
mkdir -p "$SP_ROOT/srv/www" "$SP_ROOT/opt/zumra/gui/cgi_bin" "$SP_ROOT/opt/zumra/gui/command" "$SP_ROOT/etc/lighttpd" \
  "$SP_ROOT/var/log" "$SP_ROOT/var/opt/zumra/log" "$SP_ROOT/tmp"
# The pages themselves are where the installed root has them (spenv links
# them into opt/zumra/gui/cgi_bin), as are the support-centre mail command
# and the time zone the API daemon reads.
ln -sfn "$B/base/websignin/websignin" "$SP_ROOT/srv/www/signin.cgi"
ln -sfn "$B/base/websignin/websignin" "$SP_ROOT/srv/www/signout.cgi"
ln -sfn "$B/base/websignin/websignin" "$SP_ROOT/opt/zumra/gui/command/MMB_GuiSessionNotice"
salt=demo-salt
printf 'User=operator\nSalt=%s\nHash=%s\n' "$salt" "$(printf '%s' "${salt}demo-pass" | sha256sum | cut -d' ' -f1)" \
  > "$SP_ROOT/sp/etc/websignin.conf"
chmod 600 "$SP_ROOT/sp/etc/websignin.conf"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat > "$SP_ROOT/etc/lighttpd/lighttpd.conf" <<CONF
server.modules = ("mod_alias", "mod_cgi", "mod_setenv")
server.document-root = "$SP_ROOT/srv/www"
server.bind = "127.0.0.1"
server.port = $port
server.errorlog = "$SP_ROOT/var/log/lighttpd.err"
index-file.names = ("signin.cgi")
alias.url = ("/gui/" => "$SP_ROOT/opt/zumra/gui/cgi_bin/")
cgi.assign = (".cgi" => "")
mimetype.assign = (".css" => "text/css", ".js" => "text/javascript")
setenv.add-environment = ("SP_ROOT" => "$SP_ROOT", "SP_TIME_SCALE" => "$SP_TIME_SCALE")
CONF
# The support centre: an SMTP capture (aiosmtpd) on loopback, its
# certificate installed; the real API daemon mails to it.
mail=0
SERVER=
W="$SP_ROOT/tmp/webdemo"
mkdir -p "$W/received"
if "$PY" -c 'import aiosmtpd' 2>/dev/null; then
  mail=1
  centre_install "$W/centre.key"
  smtp_start "$W/server.out" --mode plain --outdir "$W/received"
  settings_mail_port "$PORT"
else
  echo "-- python3-aiosmtpd is not installed: the pages' operations without a centre"
fi
"$B/base/zugpeers/ZUG_DevStatus" &
status=$!
"$B/sp/remote/daemons/ZUG_APIDaemon" &
daemon=$!
lighttpd -D -f "$SP_ROOT/etc/lighttpd/lighttpd.conf" &
web=$!
trap 'kill $web $daemon $status $SERVER 2>/dev/null || true; wait $web $daemon $status $SERVER 2>/dev/null || true; ln -sfn "$old_link" "$def/deffile"' EXIT
wait_until 10 "the API daemon to answer" "$B/sp/remote/gateway/zug_request" 39 >/dev/null || true
listening() { python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 1)"; }
wait_until 10 "the web server" listening || true
echo "-- served on http://127.0.0.1:$port/ (sign-in stand-in, pages under /gui/)"
base="http://127.0.0.1:$port"
# One browser; the commands and what it answers.
/usr/bin/python3 tests/webui/cdp_driver.py /usr/bin/chromium "$SP_ROOT/tmp/demo-profile" <<CMDS >"$SP_ROOT/tmp/browser.out" 2>&1 || true
goto $base/signin.cgi
eval document.getElementById('user').value = 'operator'
eval document.getElementById('password').value = 'demo-pass'
eval document.getElementById('signin').submit(), 'signed in'
waitfor location.pathname == '/gui/ZUG_Main.cgi' && document.getElementById('state') != null
eval 'main window: ' + location.pathname + ' | ' + document.body.innerText.replace(/\s+/g, ' ')
eval document.getElementById('menu1').click(), 'customer data opened'
waitfor document.getElementById('save') != null
eval document.getElementById('Comp').value = 'Demo Company Ltd'
eval ['Dvsn','Buil','PostNo','Fax','Uniq','Place','BuilName','CEEmail'].forEach(i => document.getElementById(i).value = ''), 'optional fields cleared'
eval document.getElementById('Addres').value = '1 Demo Street'
eval document.getElementById('AdminName').value = 'Ann'
eval document.getElementById('Email').value = 'ann@example.com'
eval document.getElementById('Tel').value = '03-1234-5678'
eval document.getElementById('save').click(), 'stored'
waitfor document.getElementById('done') && document.getElementById('done').textContent == 'stored'
eval 'settings page: ' + document.getElementById('done').textContent + ' | company shown again: ' + document.getElementById('Comp').value
eval document.getElementById('main').click(), 'main window'
waitfor document.getElementById('menu2') != null
eval document.getElementById('menu2').click(), 'connection test'
waitfor document.getElementById('result') != null
eval 'connection test: ' + document.getElementById('result').textContent.replace(/\u00a0/g, ' ')
eval document.getElementById('main').click(), 'main window'
waitfor document.getElementById('menu3') != null
eval document.getElementById('menu3').click(), 'configuration'
waitfor document.getElementById('result') != null || document.getElementById('errmsg') != null
eval 'configuration: ' + (document.getElementById('result') || document.getElementById('errmsg')).textContent.replace(/\u00a0/g, ' ')
eval document.getElementById('main').click(), 'main window'
waitfor document.getElementById('menu4') != null
eval document.getElementById('menu4').click(), 'agent information'
waitfor document.getElementById('result') != null || document.getElementById('errmsg') != null
eval 'agent information: ' + (document.getElementById('result') || document.getElementById('errmsg')).textContent.replace(/\u00a0/g, ' ')
quit
CMDS
sed -n 's/^OK \(main window:\|settings page:\|connection test:\|configuration:\|agent information:\)/\1/p' "$SP_ROOT/tmp/browser.out"
# What the browser could not do (a page that did not come, a script error).
sed -n 's/^ERR /browser: /p' "$SP_ROOT/tmp/browser.out"
check_grep "signed in and logged in: the main window" '^OK main window: /gui/ZUG_Main.cgi' "$SP_ROOT/tmp/browser.out"
check_grep "the settings page stored the change and shows it again" '^OK settings page: stored \| company shown again: Demo Company Ltd' \
  "$SP_ROOT/tmp/browser.out"
echo "-- stored in the customer file:"
grep -E '^(Com|Adr|Tel)=' "$SP_ROOT/opt/QZKPrlib/etc/ZUG_Customer.def" | tee "$SP_ROOT/tmp/customer.txt"
check_grep "the customer file holds the new company" '^Com=Demo Company Ltd' "$SP_ROOT/tmp/customer.txt"
if [ "$mail" = 1 ]; then
  check_grep "the connection test passed through the API daemon" '^OK connection test: ZUG_0058: Connection test passed\.' \
    "$SP_ROOT/tmp/browser.out"
  has_mail() { ls "$W/received"/msg-*.eml >/dev/null 2>&1; }
  wait_until 10 "the connection notice at the centre" has_mail || true
  check "the connection notice reached the centre" has_mail
  check_grep "the agent information was sent" '^OK agent information: ZUG_0065: The agent information was sent\.' \
    "$SP_ROOT/tmp/browser.out"
  two_mails() { [ "$(ls "$W/received"/msg-*.eml 2>/dev/null | wc -l)" -ge 2 ]; }
  wait_until 10 "the agent information at the centre" two_mails || true
  check "the agent information reached the centre" two_mails
fi
# No plug-in of this chassis makes a configuration: the page says that
# nothing was sent.
check_grep "the configuration page says that nothing was sent" '^OK configuration: ZUG_0066: No configuration was sent' \
  "$SP_ROOT/tmp/browser.out"
"$B/sp/remote/gateway/zug_logprint" > "$SP_ROOT/tmp/gateway.log" 2>&1 || true
check_no_grep "the gateway read the time zone (no stat() error)" 'stat\(\) errno' "$SP_ROOT/tmp/gateway.log"

#!/usr/bin/env bash
# demo: ZUMRAMain: an error registered on the chassis arrives at a loopback SMTP server as a support report mail; the API daemon killed and restarted by the gateway watch
set -euo pipefail
. scripts/demo.d/check.bash
. scripts/demo.d/support-centre.bash
. scripts/demo.d/ipmimain.bash
centre_setup "$SP_ROOT/tmp/zumrademo" "$SP_ROOT/var/opt/zumra/log" "$SP_ROOT/var/zumra/hardap/tmp" \
  "$SP_ROOT/var/zumra/tmp" "$SP_ROOT/tmp/.boot" "$SP_ROOT/sp/zumra" "$SP_ROOT/opt/zumra/scheduler/command"
smtp_start "$W/server.out" --mode plain --outdir "$W/received"
settings_mail_port "$PORT"
cp -r data/sp/zumra/. "$SP_ROOT/sp/zumra/"
cp data/sp/etc/zumra_action.csv "$SP_ROOT/sp/etc/"
rm -f "$SP_ROOT/opt/zumra/scheduler/command/zugdaemon"   # spenv's link to the build's own
cp "$B/base/zumrapeers/zugdaemon" "$SP_ROOT/opt/zumra/scheduler/command/zugdaemon"
chmod 700 "$SP_ROOT/opt/zumra/scheduler/command/zugdaemon"
# The base system's archiver, which the SEL archive of a report runs.
if [ -x /usr/bin/zip ] && [ ! -e "$SP_ROOT/usr/bin/zip" ]; then
  mkdir -p "$SP_ROOT/usr/bin" && ln -s /usr/bin/zip "$SP_ROOT/usr/bin/zip"
fi
touch "$SP_ROOT/var/Process_Ready_Wait_Q" "$SP_ROOT/tmp/.boot/.bmcinit_chassisbmc_msghndlr_ready"
# The process waits 3 s between gateway polls and checks the gateway every
# 60 minutes (the default setup), the first check 60 minutes after its start:
# on a clock 100 times faster, 36 s; the gateway's queue steps of one system
# second keep the daemons' hand-shakes real milliseconds long.
export SP_TIME_SCALE=100
for f in "$SP_ROOT"/opt/zumra/zumra_def/deffile_*/def/ZUG_Scheduler.def; do
  sed -i -e 's/^RetryCnt=.*/RetryCnt=20000/' -e 's/^RetryTerm=.*/RetryTerm=1000000/' \
    -e 's/^RetryCnt_KillChld=.*/RetryCnt_KillChld=20000/' -e 's/^RetryTerm_KillChld=.*/RetryTerm_KillChld=1000000/' \
    -e 's/^TimeOut=.*/TimeOut=600000/' "$f"
done
export ZUG_PEERS_DIR="$B/base/zugpeers" ZUG_APIDAEMON="$B/sp/remote/daemons/ZUG_APIDaemon"
ipmimain_start zumra 300
"$B/base/zumrapeers/zumra-relay" > "$W/relay.out" 2>&1 &
relay=$!
ZUMRA_FOREGROUND=1 "$B/sp/remote/daemons/ZUMRAMain" &
zumra=$!
trap 'kill $zumra $relay 2>/dev/null || true; wait $zumra $relay 2>/dev/null || true; ipmimain_stop; kill $SERVER 2>/dev/null || true' EXIT
run="$SP_ROOT/var/run/zug"
gateway_up() { [ -f "$run/ZUG_APIDaemon.pid" ] && grep -q start "$SP_ROOT/var/opt/zumra/peers/zugdaemon.log"; }
wait_until 30 "ZUMRAMain to start the gateway" gateway_up || true
check "ZUMRAMain started the gateway" gateway_up
echo "-- ZUMRAMain (pid $zumra) started the gateway: zugdaemon $(tr '\n' ' ' < "$SP_ROOT/var/opt/zumra/peers/zugdaemon.log")"
echo "-- environment file:"
sed -n 1,3p "$SP_ROOT/var/zumra/hardap/zu_env.conf"
# ZUMRAMain takes events once it has read the service state and said that
# it is ready (its trace record 0x030e000b, after the ready message of the
# start-up queue): an error registered before that meets it in its start
# state and is not reported.
zumra_ready() { "$B/base/sptrace/sptrace-dump" -m 36 -i 0x030e000b 2>/dev/null | grep -q " $zumra/"; }
wait_until 30 "ZUMRAMain to say that it is ready" zumra_ready || true
check "ZUMRAMain is ready for events" zumra_ready
echo "-- register BFW_PSU_FAIL on the chassis (instance 17):"
"$ctl" ras BFW_PSU_FAIL 17
two_mails() { [ "$(ls "$W"/received/msg-*.eml 2>/dev/null | wc -l)" -ge 2 ]; }
wait_until 60 "the report mails at the centre" two_mails || true
check "the support report mails arrived at the centre" two_mails
for MSG in "$W"/received/msg-*.eml; do
  [ -f "$MSG" ] || continue
  echo "-- $(basename "$MSG") as the centre reads it:"
  centre_read "$MSG" 8 | tee -a "$W/read.out"
done
check_grep "the centre reads the registered error in a report" 'BFW_PSU_FAIL|PSU' "$W/read.out"
echo "-- the API daemon killed; the gateway watch restarts it:"
old=$(cat "$run/ZUG_APIDaemon.pid")
kill -9 "$old"
# The watch's first check comes 36 s after the start: wait up to 60 s.
restarted() {
  new=$(cat "$run/ZUG_APIDaemon.pid" 2>/dev/null || echo "$old")
  [ "$new" != "$old" ] && kill -0 "$new" 2>/dev/null
}
new=$old
wait_until 60 "the gateway watch's first check (36 s after the start)" restarted || true
echo "API daemon pid $old -> $new; zugdaemon $(tr '\n' ' ' < "$SP_ROOT/var/opt/zumra/peers/zugdaemon.log")"
check "the gateway watch restarted the API daemon" test "$new" != "$old"
kill -TERM "$zumra"
code=0
wait "$zumra" || code=$?
echo "-- ZUMRAMain ended on SIGTERM with exit status $code (gateway stopped)"
check_eq "ZUMRAMain ends cleanly on SIGTERM" "$code" 0

# Sourced by the remote support demo steps that mail to a loopback support
# centre: the SMTP capture helpers (the step ends with a note where the
# server cannot run), E (the service's settings folder) and:
. scripts/demo.d/smtp-capture.bash
smtp_require
E="$SP_ROOT/opt/QZKPrlib/etc"

# centre_setup DIR [FOLDER...]: W=DIR as the step's work folder with
# received/ and files/, the service's log and work folders and FOLDERs
# made, the centre's key pair installed (its private key in $W/centre.key).
centre_setup() {
  W="$1"
  shift
  mkdir -p "$W/received" "$W/files" "$SP_ROOT/var/tmp" "$SP_ROOT/var/opt/QZKPrlib/log" "$@"
  centre_install "$W/centre.key"
}

# centre_read MAIL LINES: the mail opened with the centre's key and the
# first LINES lines of its transfer file as the centre reads it (its files
# into $W/files).
centre_read() {
  openssl cms -decrypt -binary -in "$1" -inkey "$W/centre.key" -recip "$E/zusmscmd1.def" -out "$W/transfer.ZUS"
  "$B/sp/remote/service/zus_read" "$W/transfer.ZUS" "$W/files" | sed -n "1,$2p"
}

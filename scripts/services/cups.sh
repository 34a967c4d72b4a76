# A private print server for the tests: cupsd with its own config and socket (no port), and one
# cups-pdf queue as its default printer. Its PDF files land in $LISTAR_PDF_DIR.
# PDF goes to PostScript through cairo: the other converters lose the Cyrillic text's Unicode.
# Exports CUPS_SERVER (and LISTAR_PDF_DIR) so that the tests and the editor print there.

cups_start() {
  if ! command -v cupsd >/dev/null || [ ! -x /usr/lib/cups/backend/cups-pdf ]; then
    echo "cups: cupsd or cups-pdf missing; printing tests will skip" >&2
    return 0
  fi
  if [ "$(id -u)" -ne 0 ]; then
    # cups-pdf runs only as root and reads its per-queue settings from /etc/cups.
    echo "cups: not root; printing tests through CUPS will skip" >&2
    return 0
  fi
  _cups_dir=$(mktemp -d /tmp/listar-cups.XXXXXX)
  _cups_queue="listar$$"
  local d=$_cups_dir
  mkdir -p "$d/etc/ppd" "$d/spool/tmp" "$d/cache" "$d/state" "$d/log" "$d/pdf" "$d/pdfspool"
  chmod 755 "$d" "$d/etc" "$d/pdf"
  cat >"$d/etc/cupsd.conf" <<CONF
Listen $d/cups.sock
LogLevel warn
Browsing No
DefaultAuthType None
WebInterface No
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
  cat >"$d/etc/cups-files.conf" <<CONF
ServerRoot $d/etc
RequestRoot $d/spool
TempDir $d/spool/tmp
CacheDir $d/cache
StateDir $d/state
ServerBin /usr/lib/cups
DataDir /usr/share/cups
ErrorLog $d/log/error_log
AccessLog $d/log/access_log
PageLog $d/log/page_log
SystemGroup root
FileDevice No
Sandboxing Relaxed
CONF
  # cups-pdf takes the settings of queue URI cups-pdf:/NAME from /etc/cups/cups-pdf-NAME.conf.
  _cups_pdfconf="/etc/cups/cups-pdf-$_cups_queue.conf"
  cat >"$_cups_pdfconf" <<CONF
Out $d/pdf
Spool $d/pdfspool
AnonDirName $d/pdf
Log $d/log
Grp root
LogType 1
CONF
  cupsd -f -c "$d/etc/cupsd.conf" -s "$d/etc/cups-files.conf" >"$d/log/cupsd.out" 2>&1 &
  _cups_pid=$!
  export CUPS_SERVER="$d/cups.sock"
  local i
  for i in $(seq 100); do
    [ -S "$d/cups.sock" ] && lpstat -r >/dev/null 2>&1 && break
    sleep 0.1
  done
  if ! lpadmin -p "$_cups_queue" -E -v "cups-pdf:/$_cups_queue" \
        -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd -o pdftops-renderer-default=pdftocairo 2>/dev/null \
      || ! lpadmin -d "$_cups_queue"; then
    echo "cups: could not set up the PDF queue; see $d/log" >&2
    cups_stop
    return 0
  fi
  unset PRINTER LPDEST
  export LISTAR_PDF_DIR="$d/pdf" LISTAR_CUPS_QUEUE="$_cups_queue"
}

cups_stop() {
  [ -n "${_cups_pid:-}" ] && kill "$_cups_pid" 2>/dev/null && wait "$_cups_pid" 2>/dev/null
  [ -n "${_cups_pdfconf:-}" ] && rm -f "$_cups_pdfconf"
  [ -n "${_cups_dir:-}" ] && rm -rf "$_cups_dir"
  unset CUPS_SERVER LISTAR_PDF_DIR LISTAR_CUPS_QUEUE _cups_pid _cups_pdfconf _cups_dir
  return 0
}

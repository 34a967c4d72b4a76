# Sourced by ./test: each scripts/services/*.sh defines <name>_start and <name>_stop for one
# service that tests need (an X server, a print server); all are started for the run and stopped after.
_services_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/services"
_services=()
for _f in "$_services_dir"/*.sh; do
  [ -e "$_f" ] || continue
  . "$_f"
  _services+=("$(basename "$_f" .sh)")
done
services_start() {
  local s
  for s in "${_services[@]}"; do "${s}_start"; done
}
services_stop() {
  local s
  for s in "${_services[@]}"; do "${s}_stop" || true; done
}

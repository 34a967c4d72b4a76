# Sourced by ./test: the services that tests need, started for the run and stopped after.
services_start() { :; }
services_stop() { :; }

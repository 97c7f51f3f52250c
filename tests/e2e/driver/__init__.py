"""The driver of the end-to-end scenarios: where the programs run
(environment), one run of the program (run), the checks the scenarios share
(checks, shell_keys), the scenario's Context (context), the registry of
scenarios (registry) and the command (main)."""

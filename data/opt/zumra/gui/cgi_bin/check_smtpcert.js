// Checks of the web interface's forms in the browser (check_smtpcert).

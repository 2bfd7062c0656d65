// Checks of the web interface's forms in the browser (custdata_check).

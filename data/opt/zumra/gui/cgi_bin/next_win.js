// Checks of the web interface's forms in the browser (next_win).

// Checks of the web interface's forms in the browser (schedule_data).

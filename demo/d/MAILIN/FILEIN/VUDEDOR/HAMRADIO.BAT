@ECHO OFF
REM nothing yet

@ECHO OFF
REM makes a thumbnail list
ECHO %1 >> C:\FILES\PICS\NEW.LST

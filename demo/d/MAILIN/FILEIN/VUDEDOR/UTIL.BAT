@ECHO OFF
REM runs after a file of FA/UTIL arrived
COPY %1 C:\FILES\NEWUTIL

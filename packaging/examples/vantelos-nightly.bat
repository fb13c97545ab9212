@echo off
rem vantelos-nightly.bat BOARD_DIR LOG_FILE
rem
rem Runs vantelos.exe (from this batch file's own folder, else from the
rem PATH) in the board's main directory, for the Task Scheduler, and
rem appends a dated line and everything the run printed to LOG_FILE, on
rem every run.
rem
rem vantelos.exe itself always exits with 0, since the board's own batch
rem files rely on that. This one exits with 1 when the run ended in a fatal
rem report (or could not run at all), so that the Task Scheduler shows the
rem run as failed; otherwise with 0.
rem
rem schtasks /Create /TN "VANTELOS nightly" /SC DAILY /ST 04:30 /RU SYSTEM
rem   /TR "C:\VANTELOS\vantelos-nightly.bat C:\BOARD C:\BOARD\LOGS\VANTELOS.LOG"
setlocal
if "%~2"=="" (
    echo usage: vantelos-nightly.bat BOARD_DIR LOG_FILE 1>&2
    exit /b 2
)
set "program=%~dp0vantelos.exe"
if not exist "%program%" set "program=vantelos.exe"
rem The log's full name is taken before the change of directory, so a
rem relative one stays where the caller meant it.
set "log=%~f2"
set "output=%TEMP%\vantelos-nightly-%RANDOM%%RANDOM%.txt"

>>"%log%" echo ---- %DATE% %TIME% vantelos in "%~1"
if errorlevel 1 exit /b 1
if not exist "%~1\" (
    >>"%log%" echo vantelos-nightly: no such directory "%~1"
    exit /b 1
)
pushd "%~1"
"%program%" <nul >"%output%" 2>&1
set "status=%errorlevel%"
popd
type "%output%" >>"%log%"
rem Every report line holds these words, whatever its message.
find " in line No line number in module VANTELOS at address " "%output%" >nul
set "found=%errorlevel%"
del "%output%"
if not "%status%"=="0" (
    >>"%log%" echo vantelos-nightly: vantelos.exe did not run to its end in "%~1" ^(status %status%^)
    exit /b 1
)
if "%found%"=="0" exit /b 1
exit /b 0

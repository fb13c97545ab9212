@echo off
rem vantelos-nightly.bat BOARD_DIR LOG_FILE
rem
rem Runs vantelos.exe in the board's main directory, for the Task
rem Scheduler, and appends to LOG_FILE, on every run, a dated line,
rem vantelos-show.exe's summary of what the run is about to do, and
rem everything the run printed. It takes both programs from this batch
rem file's own folder, else from the PATH.
rem
rem vantelos.exe itself always exits with 0, since the board's own batch
rem files rely on that. This one exits with 1 when a run ended in a fatal
rem report (or could not run at all), so that the Task Scheduler shows the
rem run as failed, and then prints the report lines and a line naming the
rem board and the log; otherwise it prints nothing and exits with 0. It
rem exits with 1 too, with one line, when it cannot write its log: the
rem log's folder must exist.
rem
rem A run that stops at a bad user number (reports 5, 6 and 13) has marked
rem that notice, so vantelos.exe is run again at once, up to 20 runs a
rem night: one bad notice does not hold back the others until the next
rem night.
rem
rem The log keeps the run's bytes as vantelos.exe wrote them, with CR LF
rem line ends: read it in Notepad. A notice's echo is a caller's bytes, and
rem a console window may act on an escape sequence among them; the report
rem lines that this batch file prints hold none.
rem
rem schtasks /Create /TN "VANTELOS nightly" /SC DAILY /ST 04:30 /RU bbs /RP
rem   /TR "C:\VANTELOS\vantelos-nightly.bat C:\BOARD C:\BOARD\LOGS\VANTELOS.LOG"
rem (bbs: the board's own account, not SYSTEM; schtasks asks for its password)
setlocal
if "%~2"=="" (
    echo usage: vantelos-nightly.bat BOARD_DIR LOG_FILE 1>&2
    exit /b 2
)
set "board=%~1"
rem The log's full name is taken before the change of directory, so a
rem relative one stays where the caller meant it.
set "log=%~f2"
set "program=%~dp0vantelos.exe"
if not exist "%program%" for %%P in (vantelos.exe) do set "program=%%~$PATH:P"
set "show=%~dp0vantelos-show.exe"
if not exist "%show%" for %%P in (vantelos-show.exe) do set "show=%%~$PATH:P"
rem Every report line holds these words, whatever its message; no other
rem line of vantelos.exe does (a notice's echo is four bytes at most).
set "words= in line No line number in module VANTELOS at address "
rem A folder of its own for the run's files: two runs that start in the
rem same second draw the same %RANDOM% numbers, and only one of them can
rem make a given folder.
set /a tries=0
:folder
set /a tries+=1
set "work=%TEMP%\vantelos-nightly-%RANDOM%-%RANDOM%"
mkdir "%work%" 2>nul
if errorlevel 1 if %tries% lss 100 goto folder
if not exist "%work%\" (
    echo vantelos-nightly: no folder of its own in "%TEMP%"; nothing was run in "%board%"
    exit /b 1
)
set "output=%work%\output.txt"
set "found=%work%\found.txt"
set "night=%work%\night.txt"
set "check=%work%\check.txt"
set /a runs=0, reports=0
type nul >"%night%"

rem A failed redirection sets no errorlevel: the log's size tells whether
rem a dated line went in.
set "logsize="
for %%F in ("%log%") do set "logsize=%%~zF"
>>"%log%" echo ---- %DATE% %TIME% vantelos in "%board%"
call :grew
if errorlevel 1 goto nolog
if not exist "%board%\" (
    >>"%night%" echo vantelos-nightly: no such directory "%board%"
    goto notrun
)
if not defined program (
    >>"%night%" echo vantelos-nightly: no vantelos.exe beside this batch file or on the PATH
    goto notrun
)

:run
set /a runs+=1
if %runs% gtr 1 (
    >>"%log%" echo ---- %DATE% %TIME% vantelos in "%board%" again, run %runs%: the last one stopped at a bad user number
    call :grew
    if errorlevel 1 goto nolog
)
pushd "%board%"
if errorlevel 1 (
    >>"%night%" echo vantelos-nightly: cannot change to "%board%"
    goto failed
)
rem What the run is about to do, in one line.
if defined show (
    "%show%" --check <nul >"%check%" 2>&1
    type "%check%" >>"%log%"
)
"%program%" <nul >"%output%" 2>&1
set "status=%errorlevel%"
popd
type "%output%" >>"%log%"
find "%words%" <"%output%" >"%found%"
set "ended=%errorlevel%"
type "%found%" >>"%night%"
if not "%status%"=="0" (
    >>"%night%" echo vantelos-nightly: vantelos.exe did not run to its end in "%board%" ^(status %status%^)
    goto failed
)
if not "%ended%"=="0" goto done
set /a reports+=1
set "bad="
for %%M in ("Illegal function call" "Overflow" "Type mismatch") do (
    find "%%~M%words%" <"%found%" >nul
    if not errorlevel 1 set "bad=1"
)
if not defined bad goto done
if %runs% lss 20 goto run
>>"%night%" echo vantelos-nightly: 20 runs stopped at a bad user number; the next night goes on

:done
if %reports%==0 goto good
if %runs%==1 (set "what=the run ended in a report") else (set "what=%reports% of %runs% runs ended in a report")
goto told

:notrun
set "what=nothing was run"
goto told
:failed
set "what=a run failed"
:told
rem The report lines are in the log already; this batch file's own are not.
find /v "%words%" <"%night%" >>"%log%"
type "%night%"
echo vantelos-nightly: "%board%": %what%; the log is "%log%"
call :clean
exit /b 1

:good
call :clean
exit /b 0

:nolog
echo vantelos-nightly: cannot write the log "%log%" (its folder must exist); runs of vantelos.exe made in "%board%": %runs%
call :clean
exit /b 1

:clean
rmdir /s /q "%work%" 2>nul
exit /b 0

rem Whether the log has grown since its size was last taken.
:grew
set "was=%logsize%"
set "logsize="
for %%F in ("%log%") do set "logsize=%%~zF"
if not defined logsize exit /b 1
if "%logsize%"=="%was%" exit /b 1
exit /b 0

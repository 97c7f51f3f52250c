@echo off
rem Runs every test of this bundle on this Windows and writes test-report.txt
rem beside this file. Parts by name run alone: run-tests.cmd launcher_tests e2e
rem On CI (--ci, or GITHUB_ACTIONS=true) a run that could not test the window fails.
setlocal
rem A report left by an earlier run would hide that this one wrote none.
del "%~dp0test-report.txt" 2>nul
"%~dp0test_runner.exe" %*
set RUNNER_EXIT=%ERRORLEVEL%
if exist "%~dp0test-report.txt" exit /b %RUNNER_EXIT%
echo test_runner.exe wrote no test-report.txt (exit code %RUNNER_EXIT%).
echo If it did not start at all, Windows may have stopped it: Smart App Control
echo and Microsoft Defender may block programs without a signature, as these are.
echo Windows Security's protection history shows what it blocked.
if "%RUNNER_EXIT%"=="0" exit /b 1
exit /b %RUNNER_EXIT%

@echo off
rem Runs every test of this bundle on this Windows and writes test-report.txt
rem beside this file. Parts by name run alone: run-tests.cmd launcher_tests e2e
"%~dp0test_runner.exe" %*
exit /b %ERRORLEVEL%

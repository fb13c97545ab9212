cmake_minimum_required(VERSION 3.25)
# Fails unless every function that a program in PROGRAMS (a ;-list) imports
# is in the list below, from a DLL that comes with Windows itself (the C and
# C++ runtimes are linked in), and there since Windows 7 or before. OBJDUMP
# reads the programs' import tables.
#
# The list holds every import of the x64 and the x86 programs, each with the
# earliest Windows that its documentation names ("Minimum supported client"):
# 2000, XP, Vista, 7. A function that the list lacks fails the check until its
# documented minimum is looked up and it is added here. msvcrt.dll's
# documentation gives no Windows version per function; its functions are
# listed as "crt", the C library that every Windows since 2000 carries.
set(newest_allowed 7)
set(kernel32
  AcquireSRWLockExclusive:Vista AddVectoredExceptionHandler:XP CloseHandle:2000
  CreateEventA:XP CreateEventW:XP CreateFileW:XP CreateSemaphoreA:XP
  DeleteCriticalSection:XP DuplicateHandle:2000 EnterCriticalSection:XP ExitProcess:XP
  FindClose:XP FindFirstFileW:XP FindNextFileW:XP FlushConsoleInputBuffer:2000 FlushFileBuffers:XP
  FormatMessageA:XP FormatMessageW:XP FreeLibrary:XP GetConsoleMode:2000
  GetCurrentProcess:XP GetCurrentProcessId:XP GetCurrentThread:XP GetCurrentThreadId:XP
  GetFileAttributesW:XP GetFileInformationByHandleEx:Vista GetFileSizeEx:XP
  GetFileType:XP GetHandleInformation:2000 GetLastError:XP GetModuleHandleA:XP
  GetModuleHandleW:XP GetProcAddress:XP GetProcessAffinityMask:XP GetStartupInfoA:XP
  GetStdHandle:2000 GetSystemTimeAsFileTime:2000 GetThreadContext:XP
  GetThreadPriority:XP GetTickCount64:Vista GetVolumeInformationByHandleW:Vista
  InitializeCriticalSection:XP IsDBCSLeadByteEx:2000 IsDebuggerPresent:XP
  LeaveCriticalSection:XP LoadLibraryA:XP LoadLibraryW:XP LocalFree:XP
  MultiByteToWideChar:2000 OpenProcess:XP
  OutputDebugStringA:XP RaiseException:XP ReadConsoleInputW:2000 ReadFile:XP
  ReleaseSRWLockExclusive:Vista ReleaseSemaphore:XP RemoveVectoredExceptionHandler:XP
  ResetEvent:XP ResumeThread:XP RtlCaptureContext:XP RtlLookupFunctionEntry:XP
  RtlUnwindEx:XP RtlVirtualUnwind:XP SetConsoleCtrlHandler:2000 SetConsoleMode:2000
  SetEvent:XP SetFileInformationByHandle:Vista SetLastError:XP
  SetProcessAffinityMask:XP SetThreadContext:XP SetThreadPriority:XP
  SetUnhandledExceptionFilter:XP Sleep:XP SuspendThread:XP TlsAlloc:XP TlsGetValue:XP
  TlsSetValue:XP TryEnterCriticalSection:XP VirtualProtect:XP VirtualQuery:XP
  WaitForMultipleObjects:XP WaitForSingleObject:XP WideCharToMultiByte:2000
  WriteFile:XP
  # The x64 exception dispatcher, which kernel32 forwards to ntdll: XP x64.
  __C_specific_handler:XP)
set(msvcrt
  ___lc_codepage_func ___mb_cur_max_func __getmainargs __initenv __iob_func
  __mb_cur_max __p__acmdln __p__commode __p__fmode __set_app_type __setusermatherr
  _acmdln _amsg_exit _beginthreadex _cexit _close _commode _endthreadex _errno _fdopen
  _filelengthi64 _fileno _fmode _fstat64 _initterm _iob _lseeki64 _onexit _read
  _setjmp _setjmp3 _strdup _ultoa _wfopen _write abort atoi calloc exit fclose fflush
  fgetpos fopen fprintf fputc fputs fread free fsetpos fwrite getc getwc iswctype
  localeconv longjmp malloc memchr memcmp memcpy memmove memset printf putc putwc
  realloc setlocale setvbuf signal strchr strcmp strcoll strerror strftime strlen
  strncmp strxfrm tolower towlower towupper ungetc ungetwc vfprintf wcscoll wcsftime wcslen
  wcsxfrm)
list(TRANSFORM msvcrt APPEND :crt)
set(windows_order 2000 XP Vista 7 crt)
list(FIND windows_order ${newest_allowed} newest_index)

# Every program is read, so that one run names all that the list lacks.
set(failures)
foreach(program IN LISTS PROGRAMS)
  execute_process(COMMAND ${OBJDUMP} -p ${program} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${OBJDUMP} -p ${program} failed")
  endif()
  # "DLL Name: X" opens each DLL's block; each function is a line
  # "<hint/ordinal> <hint> <name>" below the "vma:" header.
  string(REPLACE ";" "\\;" dump "${dump}")
  string(REPLACE "\n" ";" lines "${dump}")
  set(dll)
  set(count 0)
  set(refused)
  foreach(line IN LISTS lines)
    if(line MATCHES "DLL Name: ([^ \r]+)")
      string(TOLOWER "${CMAKE_MATCH_1}" dll)
      if(NOT dll MATCHES "^(kernel32|msvcrt)\\.dll$")
        list(APPEND refused "${dll}, which Windows does not provide")
      endif()
    elseif(line MATCHES "^\t+[0-9a-f]+\t +[0-9]+ +([A-Za-z_][A-Za-z0-9_]*)\r?$" AND dll)
      set(function ${CMAKE_MATCH_1})
      math(EXPR count "${count} + 1")
      string(REGEX REPLACE "\\.dll$" "" table "${dll}")
      set(since)
      foreach(entry IN LISTS ${table})
        if(entry MATCHES "^${function}:(.+)$")
          set(since ${CMAKE_MATCH_1})
        endif()
      endforeach()
      if(NOT since)
        list(APPEND refused "${function} from ${dll}, which this list lacks")
      elseif(NOT since STREQUAL "crt")
        list(FIND windows_order ${since} since_index)
        if(since_index GREATER newest_index)
          list(APPEND refused "${function} from ${dll}, which needs Windows ${since}")
        endif()
      endif()
    endif()
  endforeach()
  if(count EQUAL 0)
    list(APPEND refused "nothing: no import was read")
  endif()
  if(refused)
    list(JOIN refused "\n    " refused)
    list(APPEND failures "${program} imports\n    ${refused}")
  else()
    message(STATUS "${program}: ${count} functions, each in the list and there since Windows ${newest_allowed} or before")
  endif()
endforeach()
if(failures)
  list(JOIN failures "\n  " failures)
  message(FATAL_ERROR "  ${failures}")
endif()

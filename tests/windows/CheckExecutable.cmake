cmake_minimum_required(VERSION 3.25)
# form1.exe is a GUI-subsystem program that imports only the system's own DLLs (and a
# program given as -D PROGRAM=... with -D CONSOLE=ON may be a console one).
execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE headers RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "objdump -p ${PROGRAM} failed")
endif()
if(CONSOLE)
  if(NOT headers MATCHES "Subsystem[ \t]+00000003[ \t]+\\(Windows CUI\\)")
    message(FATAL_ERROR "${PROGRAM} is not a Windows console program")
  endif()
elseif(NOT headers MATCHES "Subsystem[ \t]+00000002[ \t]+\\(Windows GUI\\)")
  message(FATAL_ERROR "${PROGRAM} is not a Windows GUI program")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
set(system_dlls kernel32.dll user32.dll gdi32.dll msvcrt.dll advapi32.dll shell32.dll comctl32.dll
    ole32.dll oleaut32.dll oleacc.dll imm32.dll shcore.dll dwmapi.dll uxtheme.dll winmm.dll)
foreach(import IN LISTS imports)
  string(REPLACE "DLL Name: " "" dll "${import}")
  string(TOLOWER "${dll}" dll)
  if(NOT dll IN_LIST system_dlls)
    message(FATAL_ERROR "${PROGRAM} imports ${dll}, which Windows does not ship")
  endif()
endforeach()
if(NOT imports)
  message(FATAL_ERROR "no imports found in ${PROGRAM}")
endif()
# What Windows reads in the header: made for Windows 7 (6.1) and later, aware of terminal
# servers, ASLR anywhere in 64-bit space, DEP; and no link time stamp (the same source gives
# the same file).
foreach(wanted
    "MajorSubsystemVersion[ \t]+6\n" "MinorSubsystemVersion[ \t]+1\n"
    "TERMINAL_SERVICE_AWARE" "HIGH_ENTROPY_VA" "DYNAMIC_BASE" "NX_COMPAT"
    "Time/Date[ \t]+Thu Jan  1 00:00:00 1970")
  if(NOT headers MATCHES "${wanted}")
    message(FATAL_ERROR "${PROGRAM}: its header lacks '${wanted}':\n${headers}")
  endif()
endforeach()
# A release program (-D RELEASE=ON) has no symbols; -D MAX_SIZE=BYTES bounds its size.
if(RELEASE)
  execute_process(COMMAND ${OBJDUMP} -t ${PROGRAM} OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT symbols MATCHES "no symbols")
    message(FATAL_ERROR "${PROGRAM} is not stripped")
  endif()
endif()
if(MAX_SIZE)
  file(SIZE ${PROGRAM} size)
  if(size GREATER MAX_SIZE)
    message(FATAL_ERROR "${PROGRAM} is ${size} bytes, more than ${MAX_SIZE}")
  endif()
endif()

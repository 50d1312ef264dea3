# Adds the sources of `target` that call the system, one implementation file per system: those
# after WINDOWS on Windows, those after OTHER elsewhere.
#   norvane_system_sources(norvane_monitor WINDOWS rx_counter_win.cpp OTHER rx_counter_linux.cpp)
function(norvane_system_sources target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "WINDOWS;OTHER")
  if(WIN32)
    target_sources(${target} PRIVATE ${arg_WINDOWS})
  else()
    target_sources(${target} PRIVATE ${arg_OTHER})
  endif()
endfunction()

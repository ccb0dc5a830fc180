# Reads cmake/platforms.txt, the table of platforms, for CMake: once, as it
# is first included, into the global properties VARNOLT_PLATFORMS (the
# names, in the table's order), VARNOLT_PLATFORM_COLUMNS, and
# VARNOLT_PLATFORM_<NAME>_<COLUMN> for each fact, "-" made empty.
# platforms.sh and platforms.py read the same table for the shell and Python.
get_property(varnolt_platforms_read GLOBAL PROPERTY VARNOLT_PLATFORMS SET)
if(NOT varnolt_platforms_read)
    file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/platforms.txt" varnolt_lines REGEX "^[^#]")
    list(POP_FRONT varnolt_lines varnolt_header)
    string(REGEX REPLACE " +" ";" varnolt_columns "${varnolt_header}")
    string(TOUPPER "${varnolt_columns}" varnolt_columns)
    set_property(GLOBAL PROPERTY VARNOLT_PLATFORM_COLUMNS "${varnolt_columns}")
    set_property(GLOBAL PROPERTY VARNOLT_PLATFORMS "")
    foreach(varnolt_line IN LISTS varnolt_lines)
        string(REGEX REPLACE " +" ";" varnolt_row "${varnolt_line}")
        list(GET varnolt_row 0 varnolt_name)
        set_property(GLOBAL APPEND PROPERTY VARNOLT_PLATFORMS ${varnolt_name})
        foreach(varnolt_column varnolt_value IN ZIP_LISTS varnolt_columns varnolt_row)
            if(varnolt_value STREQUAL "-")
                set(varnolt_value "")
            endif()
            set_property(GLOBAL PROPERTY VARNOLT_PLATFORM_${varnolt_name}_${varnolt_column}
                "${varnolt_value}")
        endforeach()
    endforeach()
endif()

# varnolt_platform(NAME) sets VARNOLT_PLATFORM_<COLUMN>
# (VARNOLT_PLATFORM_TRIPLET, ...) to the facts of the platform NAME.
function(varnolt_platform name)
    get_property(names GLOBAL PROPERTY VARNOLT_PLATFORMS)
    if(NOT name IN_LIST names)
        message(FATAL_ERROR "No platform ${name} in cmake/platforms.txt")
    endif()
    get_property(columns GLOBAL PROPERTY VARNOLT_PLATFORM_COLUMNS)
    foreach(column IN LISTS columns)
        get_property(value GLOBAL PROPERTY VARNOLT_PLATFORM_${name}_${column})
        set(VARNOLT_PLATFORM_${column} "${value}" PARENT_SCOPE)
    endforeach()
endfunction()

# Sets result to the fact in column (HARDENING, ...) of the platform whose
# machine is machine (empty, where no line is for it).
function(varnolt_platform_fact_of_machine result column machine)
    get_property(names GLOBAL PROPERTY VARNOLT_PLATFORMS)
    set(fact)
    foreach(name IN LISTS names)
        get_property(its_machine GLOBAL PROPERTY VARNOLT_PLATFORM_${name}_MACHINE)
        if(its_machine STREQUAL machine)
            get_property(fact GLOBAL PROPERTY VARNOLT_PLATFORM_${name}_${column})
            break()
        endif()
    endforeach()
    set(${result} "${fact}" PARENT_SCOPE)
endfunction()

# Sets result to the processor's own hardening flags of the platform whose
# machine is machine (none, where no line is for it).
function(varnolt_platform_hardening_of_machine result machine)
    varnolt_platform_fact_of_machine(flags HARDENING ${machine})
    string(REPLACE "," ";" flags "${flags}")
    list(POP_FRONT flags)
    set(${result} ${flags} PARENT_SCOPE)
endfunction()

# Sets result to the names of the platforms in the table, in its order;
# with MAKING KIND..., only those whose release makes one of those packages.
function(varnolt_platforms result)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" MAKING)
    get_property(names GLOBAL PROPERTY VARNOLT_PLATFORMS)
    set(wanted)
    foreach(name IN LISTS names)
        get_property(packages GLOBAL PROPERTY VARNOLT_PLATFORM_${name}_PACKAGES)
        string(REPLACE "," ";" packages "${packages}")
        set(making TRUE)
        if(ARG_MAKING)
            set(making FALSE)
            foreach(kind IN LISTS ARG_MAKING)
                if(kind IN_LIST packages)
                    set(making TRUE)
                endif()
            endforeach()
        endif()
        if(making)
            list(APPEND wanted ${name})
        endif()
    endforeach()
    set(${result} ${wanted} PARENT_SCOPE)
endfunction()

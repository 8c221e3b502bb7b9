nexil_bench(content DEPS nexil_engine_content nexil_framework_assets nexil_tools_pack nexil_tools_devserver
            CURL::libcurl PkgConfig::LIBZIP)

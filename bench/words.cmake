nexil_bench(words DEPS nexil_framework_utils)
